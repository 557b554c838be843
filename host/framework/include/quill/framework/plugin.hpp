#pragma once

#include "quill/framework/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

class App;
class Invoke;

/// A named group of page commands ("plugin:<name>|<command>"), with page
/// scripts that every window gets and a hook run when the application is built.
class Plugin {
public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  /// Runs once during the build, in the order the plug-ins were added.
  virtual Result<void> initialize(App& app);
  /// Start-up scripts added to every window after the framework's own.
  virtual std::vector<std::string> page_scripts() const;
  /// Handles `command` (the part after '|'); false when it does not know it,
  /// in which case it has settled nothing.
  virtual bool handle(std::string_view command, Invoke& call);
};

} // namespace quill::fw
