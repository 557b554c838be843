/*
 * Simulates the windowing back-end without a display, so tests can drive windows and inspect what
 * happened. Each created window shares one WindowRecord between the backend's list and its Native
 * handle. Calls on the handle (scripts, navigation, drags, close) land in that record, and
 * test-side calls by label (page messages, loads, drops, downloads) reach the same callbacks.
 * Tasks from post are queued under a mutex and run on the calling thread by run, run_pending or
 * run_until. Dialogs take pre-queued answers in order and log each one they show in m_dialogs.
 */
#include "quill/framework/headless.backend.hpp"

#include "quill/framework/bridge_protocol.hpp"

namespace quill::fw {

// A window handle that records every request in the shared WindowRecord instead of showing
// anything.
class HeadlessBackend::Native final : public NativeWindow {
public:
  explicit Native(std::shared_ptr<WindowRecord> record) : m_record(std::move(record)) {}

  void evaluate(const std::string& script) override { m_record->evaluations.push_back(script); }
  void evaluate_with_result(const std::string& script, std::function<void(Result<std::string>)> done) override {
    m_record->evaluations.push_back(script);
    // Answers synchronously, before returning, with the JSON text null, whatever the script was.
    done(std::string("null"));
  }
  void navigate(const std::string& url) override { m_record->url = url; }
  std::string url() const override { return m_record->url; }
  std::string title() const override { return m_record->options.title; }
  Size inner_size() const override { return m_record->options.inner_size; }
  void focus() override { ++m_record->focus_requests; }
  void start_file_drag(const std::vector<std::filesystem::path>& files) override { m_record->drags.push_back(files); }
  void close() override {
    // Closing happens once only; close_window checks the same flag, so on_closed fires at most
    // once whichever route closes the window first.
    if (m_record->closed) return;
    m_record->closed = true;
    if (m_record->callbacks.on_closed) m_record->callbacks.on_closed();
  }

private:
  std::shared_ptr<WindowRecord> m_record;
};

HeadlessBackend::HeadlessBackend() : HeadlessBackend(Options{}) {}

HeadlessBackend::HeadlessBackend(Options options)
    : m_options(options), m_main_thread(std::this_thread::get_id()) {}

HeadlessBackend::~HeadlessBackend() = default;

std::string HeadlessBackend::page_post_function() const {
  // Any bridge call made through this function rejects, so page-side invoke promises fail with
  // this text.
  return "function () { return Promise.reject('no page in the headless back-end'); }";
}

void HeadlessBackend::register_scheme(std::string scheme, std::function<AssetResponse(const std::string&)> handler) {
  m_schemes[std::move(scheme)] = std::move(handler);
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowOptions& options,
                                                                     WindowCallbacks callbacks) {
  if (options.label.empty()) return make_error("a window needs a label");
  auto record = std::make_shared<WindowRecord>();
  record->options = options;
  record->url = options.url;
  record->callbacks = std::move(callbacks);
  m_windows.emplace_back(options.label, record);
  return std::unique_ptr<NativeWindow>(std::make_unique<Native>(record));
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_one();
}

std::function<void()> HeadlessBackend::take_task(bool wait) {
  std::unique_lock lock(m_mutex);
  // Without wait, an empty queue returns at once. With wait, only a task or a quit ends the wait,
  // and a quit with nothing queued returns the empty function that tells run to stop.
  if (wait) m_wake.wait(lock, [this] { return !m_tasks.empty() || m_quit.has_value(); });
  if (m_tasks.empty()) return {};
  auto task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(m_mutex);
    // Clears any exit code left by an earlier quit, so a new run does not end at once.
    m_quit.reset();
  }
  if (on_ready) on_ready();
  while (true) {
    {
      std::lock_guard lock(m_mutex);
      // Quit is checked before each task, so tasks still queued after a quit are left unrun.
      if (m_quit) return *m_quit;
    }
    // With exit_when_idle the queue is not waited on: for example, two posted tasks run, then the
    // empty queue ends run with 0.
    auto task = take_task(!m_options.exit_when_idle);
    if (!task) {
      std::lock_guard lock(m_mutex);
      return m_quit.value_or(0);
    }
    task();
  }
}

void HeadlessBackend::quit(int exit_code) {
  {
    std::lock_guard lock(m_mutex);
    m_quit = exit_code;
  }
  m_wake.notify_all();
}

bool HeadlessBackend::run_pending() {
  bool ran = false;
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_mutex);
    // Takes the whole queue at once so the tasks run without holding the mutex; tasks they post
    // wait for the next call.
    batch.swap(m_tasks);
  }
  for (auto& task : batch) {
    task();
    ran = true;
  }
  return ran;
}

bool HeadlessBackend::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // done is tested first, so a condition that already holds returns true even with a zero
    // timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!run_pending()) {
      std::unique_lock lock(m_mutex);
      // Nothing was queued, so this sleeps up to 10 ms or until another thread posts, then tests
      // done again.
      m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return !m_tasks.empty(); });
    }
  }
  return true;
}

std::optional<std::filesystem::path> HeadlessBackend::save_dialog(const SaveDialogOptions& options, NativeWindow*) {
  m_dialogs.push_back({"save", options.title, options.default_name});
  // Like a real save dialog: choosing an existing file asks before replacing
  // it, and a "no" returns to the dialog (the next queued answer).
  while (!m_save_answers.empty()) {
    auto answer = std::move(m_save_answers.front());
    m_save_answers.pop_front();
    std::error_code error;
    // A cancelled answer, or a path that does not exist or cannot be checked, is returned as
    // chosen.
    if (!answer || !std::filesystem::exists(*answer, error)) return answer;
    m_dialogs.push_back({"replace", options.title, answer->string()});
    // The replace prompt takes the next message answer, and none queued counts as no. For example,
    // save answers [existing a.txt, b.txt] with message answers [false] log save, then replace for
    // a.txt, and return b.txt; running out of save answers acts like cancelling.
    const bool replace = !m_message_answers.empty() && m_message_answers.front();
    if (!m_message_answers.empty()) m_message_answers.pop_front();
    if (replace) return answer;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> HeadlessBackend::folder_dialog(const FolderDialogOptions& options, NativeWindow*) {
  m_dialogs.push_back({"folder", options.title, {}});
  if (m_folder_answers.empty()) return std::nullopt;
  auto answer = std::move(m_folder_answers.front());
  m_folder_answers.pop_front();
  return answer;
}

bool HeadlessBackend::message_dialog(const MessageDialogOptions& options, NativeWindow*) {
  m_dialogs.push_back({"message", options.title, options.message});
  // With nothing queued, a plain message counts as confirmed and one with a cancel button as
  // cancelled.
  if (m_message_answers.empty()) return !options.with_cancel;
  const bool answer = m_message_answers.front();
  m_message_answers.pop_front();
  return answer;
}

Result<void> HeadlessBackend::open_uri(const std::string& uri) {
  m_opened.push_back(uri);
  return {};
}

std::uint64_t HeadlessBackend::send_page_call(const std::string& label, const std::string& page_url,
                                              const std::string& key, const std::string& command,
                                              const nlohmann::json& args) {
  return send_page_message(label, page_url, make_page_message(key, command, args));
}

namespace {

/// Like a browser control: a reply released unanswered while its window is
/// open settles the page's call at once (with undefined in the page).
class ReplyWatch {
public:
  ReplyWatch(std::function<void()> on_release) : m_on_release(std::move(on_release)) {}
  // Runs on_release when the last shared owner goes away, unless answered was called first.
  ~ReplyWatch() {
    if (!m_answered) m_on_release();
  }
  void answered() { m_answered = true; }

private:
  std::function<void()> m_on_release;
  bool m_answered = false;
};

} // namespace

std::uint64_t HeadlessBackend::send_page_message(const std::string& label, const std::string& page_url,
                                                 const std::string& body) {
  // The call number is used up even if no open window with this label takes the message; answer
  // then stays empty for it.
  const std::uint64_t call = m_next_call++;
  for (auto& [name, record] : m_windows) {
    if (name != label || record->closed || !record->callbacks.on_message) continue;
    // After this scope ends, only the reply function holds the watch. A handler that drops the
    // reply without calling it therefore records released_unanswered, unless the window has closed
    // by then.
    auto watch = std::make_shared<ReplyWatch>([this, call, label, record = record] {
      if (!record->closed) m_answers.push_back({call, label, released_unanswered});
    });
    record->callbacks.on_message(PageMessage{
        .page_url = page_url,
        .body = body,
        .reply =
            [this, call, label, watch](std::string reply) {
              watch->answered();
              // The reply is parsed without exceptions, so text that is not JSON is stored as a
              // discarded value. Calling the reply twice adds two entries, and answer returns the
              // first. Both lambdas keep this, so the backend must outlive every reply function.
              m_answers.push_back({call, label, nlohmann::json::parse(reply, nullptr, false)});
            },
    });
    // Only the first open window with this label gets the message.
    break;
  }
  return call;
}

std::optional<nlohmann::json> HeadlessBackend::answer(std::uint64_t call) const {
  for (const auto& answer : m_answers)
    if (answer.call == call) return answer.reply;
  return std::nullopt;
}

void HeadlessBackend::close_window(const std::string& label) {
  for (auto& [name, record] : m_windows) {
    // Every open window with this label is closed, and each fires on_closed once.
    if (name != label || record->closed) continue;
    record->closed = true;
    if (record->callbacks.on_closed) record->callbacks.on_closed();
  }
}

void HeadlessBackend::start_load(const std::string& label, const std::string& url) {
  for (auto& [name, record] : m_windows) {
    if (name != label || record->closed) continue;
    record->url = url;
    // The record's address is set before the started event, so finish_load reports this same
    // address.
    if (record->options.on_page_load) record->options.on_page_load({PageLoadEvent::Kind::started, url});
  }
}

void HeadlessBackend::finish_load(const std::string& label) {
  for (auto& [name, record] : m_windows) {
    if (name != label || record->closed) continue;
    if (record->options.on_page_load) record->options.on_page_load({PageLoadEvent::Kind::finished, record->url});
  }
}

std::optional<std::filesystem::path> HeadlessBackend::request_download(const std::string& label,
                                                                       const std::string& url,
                                                                       const std::filesystem::path& proposed) {
  for (auto& [name, record] : m_windows) {
    if (name != label || record->closed) continue;
    DownloadEvent event{.kind = DownloadEvent::Kind::requested, .url = url, .destination = proposed};
    // Without a handler the proposed path is accepted, and a handler answering false refuses the
    // download. Only the first open window with the label is asked.
    if (record->options.on_download && !record->options.on_download(event)) return std::nullopt;
    return event.destination;
  }
  return std::nullopt;
}

std::optional<AssetResponse> HeadlessBackend::request_scheme(const std::string& scheme, const std::string& uri) const {
  const auto it = m_schemes.find(scheme);
  if (it == m_schemes.end()) return std::nullopt;
  return it->second(uri);
}

void HeadlessBackend::drop_files(const std::string& label, const FileDrop& drop) {
  for (auto& [name, record] : m_windows) {
    // Windows without grant_dropped_files never see drops; every other open window with the label
    // does.
    if (name != label || record->closed || !record->options.grant_dropped_files) continue;
    if (record->callbacks.on_file_drop) record->callbacks.on_file_drop(drop);
  }
}

std::optional<std::vector<std::filesystem::path>> HeadlessBackend::open_file_chooser(const std::string& label,
                                                                                   bool multiple) {
  for (auto& [name, record] : m_windows) {
    if (name != label || record->closed || !record->options.grant_dropped_files) continue;
    auto files = record->callbacks.on_file_chooser ? record->callbacks.on_file_chooser(multiple) : std::nullopt;
    // When no files come back, either because there is no handler or because it gave none, an open
    // dialog is logged with empty title and detail.
    if (!files) m_dialogs.push_back({"open", "", ""});
    return files;
  }
  return std::nullopt;
}

const HeadlessBackend::WindowRecord* HeadlessBackend::window(const std::string& label) const {
  // Returns the first entry with the label, closed windows included.
  for (const auto& [name, record] : m_windows)
    if (name == label) return record.get();
  return nullptr;
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [name, record] : m_windows) labels.push_back(name);
  return labels;
}

} // namespace quill::fw
