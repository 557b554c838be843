#pragma once

#include "quill/framework/plugin.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill::fw {

/// Keeps one running instance per user. The first start holds a lock file
/// and listens on a local socket beside it (in the user's runtime folder,
/// named after the identifier); a later start sends its arguments and working
/// folder there and ends with exit code 0 without opening a window.
class SingleInstancePlugin final : public Plugin {
public:
  /// Main thread: the second start's arguments (program path first) and folder.
  using Callback = std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

  explicit SingleInstancePlugin(Callback callback);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  Result<void> initialize(App& app) override;

  bool is_primary() const { return m_listener != nullptr; }

  struct Listener;

private:
  Callback m_callback;
  std::unique_ptr<Listener> m_listener;
};

} // namespace quill::fw
