#pragma once

#include "quill/framework/backend.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quill::fw {

class App;

/// A window with its browser control, as the program sees it. It outlives
/// its native part: once closed, evaluations and focus requests do nothing.
class Window : public std::enable_shared_from_this<Window> {
public:
  Window(App& app, std::string label);
  ~Window();

  /// Safe from any thread.
  const std::string& label() const { return m_label; }
  /// Safe from any thread: runs `script` in the main frame, result not awaited.
  void eval(std::string script);
  /// Safe from any thread: like `eval`, but only while the main frame shows a
  /// page of the origin (scheme, host and port) of `page_url`.
  void eval_at(std::string page_url, std::string script);
  /// Safe from any thread: asks the window to take the focus.
  void set_focus();

  // Main thread only.
  bool is_open() const { return m_native != nullptr && !m_closed; }
  NativeWindow* native() const { return m_native.get(); }
  std::string url() const;
  void navigate(const std::string& url);
  /// `done` gets the value's JSON text; an error when the window is closed.
  void eval_with_result(const std::string& script, std::function<void(Result<std::string>)> done);
  /// Runs the platform file drag (copy effect) and returns when it ended.
  void start_file_drag(const std::vector<std::filesystem::path>& files);
  void close();

private:
  friend class App;
  void attach(std::unique_ptr<NativeWindow> native) { m_native = std::move(native); }
  void mark_closed();
  void detach();
  std::uint64_t add_pending(std::function<void(std::string)> reply);
  /// Keeps the reply of a dropped call unanswered for as long as the window lives.
  void keep_unanswered(std::function<void(std::string)> reply) { m_unanswered.push_back(std::move(reply)); }
  void settle(std::uint64_t id, std::string reply);

  App& m_app;
  std::string m_label;
  std::unique_ptr<NativeWindow> m_native;
  // Replies of page calls not answered yet, by call id (main thread only).
  std::unordered_map<std::uint64_t, std::function<void(std::string)>> m_pending;
  std::uint64_t m_next_call = 1;
  // Replies of dropped calls: released, a reply would settle the page's call (main thread only).
  std::vector<std::function<void(std::string)>> m_unanswered;
  bool m_closed = false; // the platform window is going away

};

} // namespace quill::fw
