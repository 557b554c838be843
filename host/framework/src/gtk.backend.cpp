#include "gtk.backend.hpp"

#include "gtk.window.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "report.hpp"
#include "wkg.adapter.hpp"

#include <cstring>

namespace quill::fw {

Result<std::unique_ptr<Backend>> make_gtk_backend() {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display for the window");
  return std::unique_ptr<Backend>(std::make_unique<gtk::GtkBackend>());
}

namespace gtk {
namespace {

GtkWindow* parent_of(NativeWindow* parent) {
  auto* window = dynamic_cast<GtkWebWindow*>(parent);
  return window ? window->gtk_window() : nullptr;
}

std::optional<std::filesystem::path> run_chooser(GtkWidget* dialog) {
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) chosen = std::filesystem::path(file.get());
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

// What file choosers of other GTK programs are titled when the caller names no title (GTK itself
// would show the program's name).
constexpr const char* kSaveDialogTitle = "Save File";
constexpr const char* kFolderDialogTitle = "Select Folder";

const char* title_or(const std::string& title, const char* usual) { return title.empty() ? usual : title.c_str(); }

} // namespace

GtkBackend::GtkBackend() : m_main_thread(std::this_thread::get_id()), m_context(webkit_web_context_new()) {
  // One application's window, not a browser: a moderate disk cache. WebKit keeps no response
  // larger than an eighth of the cache's capacity, so large media fetches (a song's stems) are
  // no longer written to disk and hashed as they arrive, which held the network process busy
  // for seconds; the page's own files still fit many times over.
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  m_download_started = SignalConnection(
      m_context.get(), g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this));
}

GtkBackend::~GtkBackend() {
  // Every thread that posts here has stopped by now. A dropped task's closure is
  // destroyed right here (it may hold the last reference to a closed window).
  std::set<GSource*> pending;
  {
    std::lock_guard lock(m_posted_mutex);
    pending.swap(m_posted);
  }
  for (GSource* source : pending) g_source_destroy(source);
}

std::string GtkBackend::page_post_function() const {
  return "(function (handler) { return function (message) { return handler.postMessage(message); }; })"
         "(window.webkit.messageHandlers.quill)";
}

void GtkBackend::register_scheme(std::string scheme, std::function<AssetResponse(const std::string&)> handler) {
  using Handler = std::function<AssetResponse(const std::string&)>;
  webkit_web_context_register_uri_scheme(
      m_context.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        const auto& serve = *static_cast<Handler*>(data);
        AssetResponse response;
        guarded("application scheme", [&] { response = serve(webkit_uri_scheme_request_get_uri(request)); });
        GBytesPtr bytes(g_bytes_new(response.body.data(), response.body.size()));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
        GObjectPtr<WebKitURISchemeResponse> answer(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
        webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
        webkit_uri_scheme_response_set_content_type(answer.get(), response.mime_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, answer.get());
      },
      new Handler(std::move(handler)), [](gpointer data) { delete static_cast<Handler*>(data); });
}

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowOptions& options,
                                                                WindowCallbacks callbacks) {
  return GtkWebWindow::create(*this, options, std::move(callbacks));
}

struct GtkBackend::Posted {
  GtkBackend* backend;
  GSource* source;
  std::function<void()> task;
};

void GtkBackend::post(std::function<void()> task) {
  // Always deferred, also from the main thread: a window may post its own
  // teardown from inside one of its signals.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &GtkBackend::run_posted, new Posted{this, source, std::move(task)},
                        [](gpointer data) { delete static_cast<Posted*>(data); });
  {
    // Attached under the lock: the main thread cannot run it before it is listed.
    std::lock_guard lock(m_posted_mutex);
    m_posted.insert(source);
    g_source_attach(source, nullptr);
  }
  g_source_unref(source); // the context holds it until it has run or is destroyed
}

gboolean GtkBackend::run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  {
    std::lock_guard lock(posted->backend->m_posted_mutex);
    posted->backend->m_posted.erase(posted->source);
  }
  guarded("a posted task", [&] { posted->task(); });
  return G_SOURCE_REMOVE;
}

int GtkBackend::run(std::function<void()> on_ready) {
  m_loop.reset(g_main_loop_new(nullptr, FALSE));
  m_exit_code = 0;
  post(std::move(on_ready));
  g_main_loop_run(m_loop.get());
  m_loop.reset();
  return m_exit_code;
}

void GtkBackend::quit(int exit_code) {
  m_exit_code = exit_code;
  if (m_loop) g_main_loop_quit(m_loop.get());
}

std::optional<std::filesystem::path> GtkBackend::save_dialog(const SaveDialogOptions& options, NativeWindow* parent) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title_or(options.title, kSaveDialogTitle),
                                                  parent_of(parent), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!options.start_dir.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.start_dir.c_str());
  if (!options.default_name.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), options.default_name.c_str());
  return run_chooser(dialog);
}

std::optional<std::filesystem::path> GtkBackend::folder_dialog(const FolderDialogOptions& options,
                                                               NativeWindow* parent) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title_or(options.title, kFolderDialogTitle),
                                                  parent_of(parent), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  if (!options.start_dir.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.start_dir.c_str());
  return run_chooser(dialog);
}

bool GtkBackend::message_dialog(const MessageDialogOptions& options, NativeWindow* parent) {
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             options.with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  const bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return accepted;
}

Result<void> GtkBackend::open_uri(const std::string& uri) {
  GError* raw = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw) != FALSE;
  GErrorPtr error(raw);
  if (!opened) return make_error(error ? error->message : "cannot open " + uri);
  return {};
}

std::filesystem::path GtkBackend::download_dir() const {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

namespace {

/// The download handler of the window that `download` belongs to, if it is still open.
const DownloadHandler* handler_of(WebKitDownload* download) {
  auto* backend = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(download), "quill-backend"));
  return backend ? backend->download_handler(webkit_download_get_web_view(download)) : nullptr;
}

std::string download_url(WebKitDownload* download) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return uri ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const DownloadHandler* handler = handler_of(download);
  if (handler == nullptr) return FALSE;
  auto* backend = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(download), "quill-backend"));
  const auto proposed = backend->download_dir() / std::filesystem::path(suggested ? suggested : "").filename();
  DownloadEvent event{.kind = DownloadEvent::Kind::requested, .url = download_url(download), .destination = proposed};
  bool go_on = true;
  guarded("download handler", [&] { go_on = (*handler)(event); });
  if (!go_on) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Always set, also when it equals the proposal: the browser control's own
  // default folder can differ from ours, and it would replace a file unasked.
  webkit_download_set_allow_overwrite(download, event.allow_overwrite ? TRUE : FALSE);
  if (!wkg::set_download_destination(download, event.destination.string())) webkit_download_cancel(download);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), "quill-failed", GINT_TO_POINTER(1));
}

void on_download_finished(WebKitDownload* download, gpointer) {
  const DownloadHandler* handler = handler_of(download);
  if (handler == nullptr) return;
  DownloadEvent event{.kind = DownloadEvent::Kind::finished,
                      .url = download_url(download),
                      .destination = wkg::download_path(download),
                      .success = g_object_get_data(G_OBJECT(download), "quill-failed") == nullptr};
  guarded("download handler", [&] { (*handler)(event); });
}

} // namespace

const DownloadHandler* GtkBackend::download_handler(WebKitWebView* view) const {
  const auto found = m_views.find(view);
  return found != m_views.end() && found->second != nullptr && *found->second ? found->second : nullptr;
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->download_handler(webkit_download_get_web_view(download)) == nullptr) return;
  // These handlers live and die with the download object itself. Each looks
  // its window up again: the window may have closed meanwhile.
  g_object_set_data(G_OBJECT(download), "quill-backend", self);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

} // namespace gtk
} // namespace quill::fw
