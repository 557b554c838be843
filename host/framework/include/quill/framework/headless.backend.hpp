#pragma once

#include "quill/framework/backend.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quill::fw {

/// A back-end without a GUI, for tests: it records windows, evaluations,
/// dialogs, drags, focus requests and answers, and lets a test play the page
/// (send page calls) and the user (answer dialogs, close windows). The main
/// thread is the thread that created it.
class HeadlessBackend final : public Backend {
public:
  struct Options {
    /// `run` returns 0 once the ready callback ran and no posted task is left.
    bool exit_when_idle = true;
  };

  struct WindowRecord {
    WindowOptions options;
    std::string url;
    std::vector<std::string> evaluations;
    int focus_requests = 0;
    std::vector<std::vector<std::filesystem::path>> drags;
    bool closed = false;
    WindowCallbacks callbacks;
  };

  /// The answer recorded for a call whose reply was released unanswered
  /// (a browser control settles it with undefined).
  static constexpr const char* released_unanswered = "<released unanswered>";

  /// One page call's answer: the reply as the page receives it, parsed.
  struct Answer {
    std::uint64_t call = 0;
    std::string window;
    nlohmann::json reply;
  };

  struct DialogRecord {
    std::string kind; // "save", "replace" (asked before replacing a file), "folder", "open" or "message"
    std::string title;
    std::string text; // the proposed name, the file to replace, or the message
  };

  HeadlessBackend();
  explicit HeadlessBackend(Options options);
  ~HeadlessBackend() override;

  // Backend
  std::string_view name() const override { return "headless"; }
  std::string page_post_function() const override;
  void register_scheme(std::string scheme, std::function<AssetResponse(const std::string&)> handler) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options, WindowCallbacks callbacks) override;
  void post(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
  int run(std::function<void()> on_ready) override;
  void quit(int exit_code) override;
  std::optional<std::filesystem::path> save_dialog(const SaveDialogOptions& options, NativeWindow* parent) override;
  std::optional<std::filesystem::path> folder_dialog(const FolderDialogOptions& options, NativeWindow* parent) override;
  bool message_dialog(const MessageDialogOptions& options, NativeWindow* parent) override;
  Result<void> open_uri(const std::string& uri) override;
  std::filesystem::path download_dir() const override { return "/headless/Downloads"; }

  // The page: a call exactly as the page's invoke function sends it.
  std::uint64_t send_page_call(const std::string& label, const std::string& page_url, const std::string& key,
                               const std::string& command, const nlohmann::json& args);
  std::uint64_t send_page_message(const std::string& label, const std::string& page_url, const std::string& body);
  /// The answer of `call`, once it has one.
  std::optional<nlohmann::json> answer(std::uint64_t call) const;
  const std::vector<Answer>& answers() const { return m_answers; }

  // The user and the platform. A save answer naming an existing file takes a
  // message answer too: replace it (true) or choose again (false, the default).
  void queue_save_answer(std::optional<std::filesystem::path> answer) { m_save_answers.push_back(std::move(answer)); }
  void queue_folder_answer(std::optional<std::filesystem::path> answer) { m_folder_answers.push_back(std::move(answer)); }
  void queue_message_answer(bool answer) { m_message_answers.push_back(answer); }
  void close_window(const std::string& label);
  /// The main frame starts loading `url` / finishes loading its document.
  void start_load(const std::string& label, const std::string& url);
  void finish_load(const std::string& label);
  /// Runs the window's download handler for a requested download; the
  /// destination it settled on, or nothing when it cancelled.
  std::optional<std::filesystem::path> request_download(const std::string& label, const std::string& url,
                                                        const std::filesystem::path& proposed);
  std::optional<AssetResponse> request_scheme(const std::string& scheme, const std::string& uri) const;
  /// Another program (or, with `from_this_program`, the page itself) drops files on the window,
  /// as the GTK back-end reports a drop on a browser control whose options grant dropped files.
  void drop_files(const std::string& label, const FileDrop& drop);
  /// The page opens a file chooser (a click on a file input), as the GTK back-end reports it on a
  /// window whose options grant dropped files: the files it is answered with, or nothing when
  /// the platform's dialog would show (recorded as a dialog of kind "open").
  std::optional<std::vector<std::filesystem::path>> open_file_chooser(const std::string& label, bool multiple);

  // What happened.
  const WindowRecord* window(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  const std::vector<DialogRecord>& dialogs() const { return m_dialogs; }
  const std::vector<std::string>& opened_uris() const { return m_opened; }

  /// Runs the tasks posted so far; true if any ran.
  bool run_pending();
  /// Runs posted tasks until `done` holds or `timeout` passes; whether it holds. Only a failing
  /// test waits the default out, so it is set for a loaded sanitizer build, not a quiet machine.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::minutes(2));

private:
  class Native;
  std::function<void()> take_task(bool wait);

  Options m_options;
  std::thread::id m_main_thread;
  std::mutex m_mutex; // guards m_tasks, m_quit
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  std::optional<int> m_quit;

  std::map<std::string, std::function<AssetResponse(const std::string&)>> m_schemes;
  std::vector<std::pair<std::string, std::shared_ptr<WindowRecord>>> m_windows;
  std::vector<Answer> m_answers;
  std::uint64_t m_next_call = 1;
  std::deque<std::optional<std::filesystem::path>> m_save_answers, m_folder_answers;
  std::deque<bool> m_message_answers;
  std::vector<DialogRecord> m_dialogs;
  std::vector<std::string> m_opened;
};

} // namespace quill::fw
