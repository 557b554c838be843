#pragma once

#include "quill/framework/plugin.hpp"
#include "quill/framework/unique_fd.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

/// Where a start stands among the user's running instances, settled before
/// anything heavy is set up: it holds the instance lock (the first start), or
/// it handed its arguments to the process that holds it.
class InstanceClaim {
public:
  /// Takes the lock of `identifier`'s instances, or sends `args` (program path
  /// first) and the working folder to the instance holding it. Without a safe
  /// place for the lock the start goes on unguarded (reported on standard error).
  static InstanceClaim take(std::string_view identifier, const std::vector<std::string>& args);

  /// True when another instance runs and has this start's arguments.
  bool handed_over() const { return m_handed_over; }

private:
  friend class SingleInstancePlugin;
  bool m_taken = false;
  bool m_handed_over = false;
  UniqueFd m_lock; // the held lock of a first start
  std::filesystem::path m_socket;
};

/// Keeps one running instance per user. The first start holds a lock file
/// and listens on a local socket beside it (in `user_runtime_dir`, named after
/// the identifier); a later start sends its arguments and working folder there
/// and ends with exit code 0 without opening a window.
class SingleInstancePlugin final : public Plugin {
public:
  /// Main thread: the second start's arguments (program path first), byte for
  /// byte as given (UTF-8 or not), and folder.
  using Callback = std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

  explicit SingleInstancePlugin(Callback callback);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  Result<void> initialize(App& app) override;

  bool is_primary() const { return m_listener != nullptr; }
  /// Before the build: the claim this start took already, which spares the build its own check.
  void use_claim(InstanceClaim claim) { m_claim = std::move(claim); }

  struct Listener;

private:
  Callback m_callback;
  InstanceClaim m_claim;
  std::unique_ptr<Listener> m_listener;
};

} // namespace quill::fw
