// Benchmark driver (not installed) for tools/bench/run-end.mjs: the program's real window (GTK
// back-end, the program's own start-up) driven over standard input and output, one JSON object
// per line, each time a CLOCK_MONOTONIC reading in nanoseconds (process.hrtime in Node).
//
//   quill_window_driver --downloads DIR
//
// In:  {"id": n, "eval": script}  evaluates `script` in the main window's page;
//      {"id": n, "choose": path}  answers the page's file choosers with `path` at once from now on;
//      {"id": n, "click": {x, y}} clicks the page at (x, y) (CSS pixels) with the real pointer;
//      {"id": n, "drop": {file, x, y}} drags `file` from another program (the test drag source)
//                                 to (x, y) of the page with the real pointer and drops it there;
//      {"id": n, "quit": true}    closes the window (the program then ends).
// Out: {"event": "started", "at"} once the window is made;
//      {"id", "sent", "done", "value"} or {"id", "sent", "done", "error"} for each evaluation;
//      {"event": "save-dialog", "name", "at"} when a download asks where to go: the answer is
//      DIR/name at once, so click-to-file holds no one's reading time;
//      {"event": "download-finished", "path", "success", "at"} when the file is written;
//      {"id", "done"} when a choose, click or drop is carried out ("error" when it failed).
// The end of standard input closes the window too.
#include "lib/run.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "../tests/file_drag.hpp"
#include "../tests/forwarding_backend.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quill;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void emit(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

/// The GTK back-end, with the save dialog answered at once and the downloads' ends reported.
class DrivenBackend final : public testing::ForwardingBackend {
public:
  DrivenBackend(std::unique_ptr<fw::Backend> inner, fs::path downloads)
      : ForwardingBackend(std::move(inner)), m_downloads(std::move(downloads)) {}

  std::optional<fs::path> save_dialog(const fw::SaveDialogOptions& options, fw::NativeWindow*) override {
    emit({{"event", "save-dialog"}, {"name", options.default_name}, {"at", now_ns()}});
    return m_downloads / options.default_name;
  }
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowOptions& options,
                                                              fw::WindowCallbacks callbacks) override {
    fw::WindowOptions reported = options;
    if (options.on_download) {
      reported.on_download = [handler = options.on_download](fw::DownloadEvent& event) {
        const bool go_on = handler(event);
        if (event.kind == fw::DownloadEvent::Kind::finished)
          emit({{"event", "download-finished"}, {"path", event.destination.string()}, {"success", event.success},
                {"at", now_ns()}});
        return go_on;
      };
    }
    return ForwardingBackend::create_window(reported, std::move(callbacks));
  }

private:
  fs::path m_downloads;
};

/// Reads commands from standard input on the main loop and carries them out in the main window.
class Commands {
public:
  explicit Commands(fw::App& app) : m_app(app), m_input(g_io_channel_unix_new(0), &g_io_channel_unref) {
    g_io_channel_set_encoding(m_input.get(), nullptr, nullptr);
    m_watch = g_io_add_watch(m_input.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             &Commands::on_input, this);
  }
  ~Commands() {
    if (m_watch != 0) g_source_remove(m_watch);
  }
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

private:
  static gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<Commands*>(data);
    gchar* raw = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
    std::unique_ptr<gchar, decltype(&g_free)> line(raw, &g_free);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    if (status != G_IO_STATUS_NORMAL) {
      self->m_watch = 0; // removed by this answer
      self->close_window();
      return G_SOURCE_REMOVE;
    }
    self->carry_out(nlohmann::json::parse(std::string(line.get(), length), nullptr, false));
    return G_SOURCE_CONTINUE;
  }

  void carry_out(const nlohmann::json& command) {
    if (!command.is_object()) return emit({{"error", "not a JSON object"}});
    const auto id = command.value("id", nlohmann::json());
    if (command.value("quit", false)) return close_window();
    if (command.contains("choose")) return choose(id, command["choose"].get<std::string>());
    if (command.contains("click")) return click(id, command["click"]);
    if (command.contains("drop")) return drop(id, command["drop"]);
    auto window = m_app.get_window("main");
    if (!command.contains("eval") || !command["eval"].is_string() || !window)
      return emit({{"id", id}, {"error", window ? "unknown command" : "no main window"}});
    const std::int64_t sent = now_ns();
    window->eval_with_result(command["eval"].get<std::string>(), [id, sent](fw::Result<std::string> value) {
      nlohmann::json answer{{"id", id}, {"sent", sent}, {"done", now_ns()}};
      if (value)
        answer["value"] = nlohmann::json::parse(value.value(), nullptr, false);
      else
        answer["error"] = value.error();
      emit(answer);
    });
  }

  void close_window() {
    if (auto window = m_app.get_window("main")) window->close();
  }

  void choose(const nlohmann::json& id, std::string file) {
    GtkWidget* view = testing::shown_web_view();
    if (view == nullptr) return emit({{"id", id}, {"error", "no web view on the screen"}});
    if (m_chooser == 0)
      m_chooser = g_signal_connect(view, "run-file-chooser", G_CALLBACK(&Commands::on_file_chooser), this);
    m_choose = std::move(file);
    emit({{"id", id}, {"done", now_ns()}});
  }

  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* self = static_cast<Commands*>(data);
    const gchar* files[] = {self->m_choose.c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
    return TRUE;
  }

  void click(const nlohmann::json& id, const nlohmann::json& at) {
    const auto origin = testing::page_origin();
    if (!origin) return emit({{"id", id}, {"error", "no web view on the screen"}});
    testing::move_pointer(origin->x + at.value("x", 0), origin->y + at.value("y", 0));
    testing::press_button(true);
    testing::press_button(false);
    emit({{"id", id}, {"done", now_ns()}});
  }

  void drop(const nlohmann::json& id, const nlohmann::json& what) {
    const fs::path file = what.value("file", "");
    const GdkPoint point{what.value("x", 0), what.value("y", 0)};
    if (!m_source)
      m_source = std::make_unique<testing::DragSourceProcess>(QUILL_DRAG_SOURCE_PATH, file);
    else
      m_source->offer(file);
    // Released once the window has told the source for three motions in a row that it takes the
    // drop there: the page has then had its dragovers (released sooner, WebKit ends it as a leave).
    auto steps = testing::drag_file(m_source, [point] { return point; }, [this, taken = std::make_shared<int>(0)] {
      *taken = m_source->target_takes_it() ? *taken + 1 : 0;
      return *taken >= 3;
    });
    m_drag = std::make_unique<testing::Scenario>(std::move(steps));
    m_drag->on_end = [this, id] {
      emit(m_drag->timed_out() ? nlohmann::json{{"id", id}, {"error", "the drag did not end"}}
                               : nlohmann::json{{"id", id}, {"done", now_ns()}});
    };
    m_drag->start(60);
  }

  fw::App& m_app;
  std::string m_choose; // the file every file chooser of the page gets
  gulong m_chooser = 0;
  std::unique_ptr<testing::DragSourceProcess> m_source;
  std::unique_ptr<testing::Scenario> m_drag; // the drag being carried out
  std::unique_ptr<GIOChannel, decltype(&g_io_channel_unref)> m_input;
  guint m_watch = 0;
};

} // namespace

int main(int argc, char** argv) {
  fs::path downloads;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--downloads") == 0) downloads = argv[i + 1];
  if (downloads.empty()) {
    std::fprintf(stderr, "usage: quill_window_driver --downloads DIR\n");
    return 2;
  }
  std::unique_ptr<Commands> commands;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = [&]() -> fw::Result<std::unique_ptr<fw::Backend>> {
    auto gtk = fw::make_gtk_backend();
    if (!gtk) return fw::make_error(gtk.error());
    return std::unique_ptr<fw::Backend>(std::make_unique<DrivenBackend>(std::move(gtk).value(), downloads));
  };
  bool started = false;
  options.on_started = [&](fw::App& app) {
    started = true;
    commands = std::make_unique<Commands>(app);
    emit({{"event", "started"}, {"at", now_ns()}});
  };
  const int code = run(std::move(options));
  if (!started) {
    std::fprintf(stderr, "the program ended (code %d) before opening its window: another instance may hold the "
                         "single-instance lock under $XDG_RUNTIME_DIR\n", code);
    return 1;
  }
  return code;
}
