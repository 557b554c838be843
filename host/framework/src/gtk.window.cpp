/*
 * Builds a WebKitGTK browser control inside a top-level GTK window and ties its signals to the
 * callbacks the framework passed in. create wires a user content manager with startup scripts and
 * a reply-capable message handler, then connects window and view signals through connect, so they
 * are all disconnected together. Once the window's destroy signal has run, m_destroyed is set and
 * every public method does nothing or returns an empty value. Incoming file drags are followed in
 * two halves, received data and the drop itself, and reported once both have arrived; outgoing
 * file drags run a nested main loop until the drag ends.
 */
#include "gtk.window.hpp"

#include "gtk.image.hpp"
#include "quill/framework/url.hpp"
#include "report.hpp"
#include "wkg.adapter.hpp"

#include <cstdio>
#include <utility>

namespace quill::fw::gtk {
namespace {

// The page reaches the host under this name, and the same string is used to register and
// unregister the handler.
constexpr const char* message_handler = "quill";

// An empty string comes back when GLib cannot convert the path, as for a relative one.
std::string file_uri(const std::filesystem::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

/// The parts that name one local file, or nothing for an address that is not a local file.
std::optional<std::string> local_file(std::string_view address) {
  const auto url = parse_url(address);
  if (!url || url->scheme != "file") return std::nullopt;
  return url->host + url->path + "?" + url->query;
}

} // namespace

// m_cancel exists from the start so the destructor can cancel scripts still running from
// evaluate_with_result.
GtkWebWindow::GtkWebWindow(GtkBackend& backend, WindowCallbacks callbacks, DownloadHandler on_download)
    : m_backend(backend), m_callbacks(std::move(callbacks)), m_on_download(std::move(on_download)),
      m_cancel(g_cancellable_new()) {}

Result<std::unique_ptr<NativeWindow>> GtkWebWindow::create(GtkBackend& backend, const WindowOptions& options,
                                                           WindowCallbacks callbacks) {
  // On this back-end drops reach the page untouched, so a caller wanting the host to take them
  // gets an error before any widget exists.
  if (options.intercept_file_drops) return make_error("this back-end leaves file drops to the page");
  // Owned from the first step, so an early error return runs the destructor, which copes with a
  // view and window never made.
  std::unique_ptr<GtkWebWindow> self(new GtkWebWindow(backend, std::move(callbacks), options.on_download));
  self->m_on_page_load = options.on_page_load;

  self->m_content.reset(webkit_user_content_manager_new());
  // Each script runs in the top frame only, before the page's own scripts, on every document the
  // view loads.
  for (const auto& source : options.startup_scripts) {
    UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(self->m_content.get(), script.get());
  }
  if (!wkg::register_reply_handler(self->m_content.get(), message_handler))
    return make_error("cannot register the page message handler");
  // The reply-capable signal gives on_message_signal a reply object that can be answered later.
  self->connect(self->m_content.get(), wkg::reply_signal(message_handler).c_str(), G_CALLBACK(on_message_signal));

  // hold sinks the new view's floating reference, so m_view keeps it alive alongside the reference
  // the window container takes.
  self->m_view = hold(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                                   "user-content-manager", self->m_content.get(), nullptr)));
  if (!options.accelerated_compositing)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(self->m_view.get()),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (!options.application_id.empty()) {
    // Read when the window is realised: the desktop matches it to the entry of that id.
    g_set_prgname(options.application_id.c_str());
    gdk_set_program_class(options.application_id.c_str());
  }
  // GLib takes the name once per process and warns at a second call, also with the same name.
  if (!options.application_name.empty() && g_strcmp0(g_get_application_name(), options.application_name.c_str()) != 0)
    g_set_application_name(options.application_name.c_str());
  // For a toplevel, hold adds a reference beside GTK's own, so m_window stays a valid pointer
  // after the widget is destroyed.
  self->m_window = hold(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(self->m_window.get());
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.inner_size.width, options.inner_size.height);
  // The minimum goes on the view, so the window cannot shrink its content area below it.
  gtk_widget_set_size_request(GTK_WIDGET(self->m_view.get()), options.min_inner_size.width,
                              options.min_inner_size.height);
  gtk_window_set_resizable(window, options.resizable);
  if (options.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // PNG bytes win over RGBA pixels when both are given; with neither, icon is null and no icon is
  // set.
  GObjectPtr<GdkPixbuf> icon = options.icon_png.empty() ? pixbuf_from_rgba(options.icon_rgba, "window icon")
                                                         : decode_png(options.icon_png, "window icon");
  if (icon) gtk_window_set_icon(window, icon.get()); // the window takes its own reference
  // When the drag image spans the very bytes of the PNG icon, the decoded icon is moved into
  // m_drag_image instead of decoding twice.
  const bool same_image = !options.icon_png.empty() && options.drag_image_png.data() == options.icon_png.data() &&
                          options.drag_image_png.size() == options.icon_png.size();
  self->m_drag_image = same_image ? std::move(icon) : decode_png(options.drag_image_png, "drag image");
  if (options.background) {
    const Rgba& colour = *options.background;
    // Each 0–255 channel becomes a fraction: 255, 128, 0, 255 gives 1.0, about 0.502, 0.0, 1.0.
    const GdkRGBA rgba{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
    webkit_web_view_set_background_color(self->m_view.get(), &rgba);
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    // The longest rule, every channel at 255 and alpha 1.000, is 56 characters; the window gets
    // the colour too, behind the view.
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%u, %u, %u, %.3f); }", colour.r, colour.g,
                  colour.b, colour.a / 255.0);
    gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(self->m_window.get()), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->m_view.get()));
  // Every handler goes through connect, so the destructor's m_signals.clear() disconnects them
  // all.
  self->connect(self->m_window.get(), "destroy", G_CALLBACK(on_destroy_signal));
  self->connect(self->m_view.get(), "load-changed", G_CALLBACK(on_load_changed_signal));
  self->connect(self->m_view.get(), "load-failed", G_CALLBACK(on_load_failed_signal));
  self->connect(self->m_view.get(), "decide-policy", G_CALLBACK(on_decide_policy_signal));
  if (options.grant_dropped_files) {
    // Both signals run their connected handlers before the class handlers, so these see a
    // drop before WebKit hands it to the page.
    self->connect(self->m_view.get(), "drag-data-received", G_CALLBACK(on_drag_data_received_signal));
    self->connect(self->m_view.get(), "drag-drop", G_CALLBACK(on_drag_drop_signal));
    // Lets on_file_chooser answer a page's file input instead of WebKit's dialog.
    self->connect(self->m_view.get(), "run-file-chooser", G_CALLBACK(on_file_chooser_signal));
  }
  // The handler's address stays valid while this object lives; on_destroy_signal and the
  // destructor remove it.
  backend.add_view(self->m_view.get(), &self->m_on_download);
  // Remembered so on_decide_policy_signal lets this file address through.
  self->m_asked_url = options.url;
  webkit_web_view_load_uri(self->m_view.get(), options.url.c_str());
  gtk_widget_show_all(self->m_window.get());
  return std::unique_ptr<NativeWindow>(std::move(self));
}

// Each connection is kept with its instance and this object as the handler's data.
void GtkWebWindow::connect(gpointer instance, const char* signal, GCallback handler) {
  m_signals.emplace_back(instance, g_signal_connect(instance, signal, handler, this));
}

gboolean GtkWebWindow::on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer self) {
  guarded("page message", [&] { static_cast<GtkWebWindow*>(self)->on_page_message(value, reply); });
  return TRUE; // the reply is ours now, answered now or later
}

void GtkWebWindow::on_destroy_signal(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // From here every public method checks this flag before touching the widgets.
  self->m_destroyed = true;
  // Downloads still running no longer find this window's handler.
  self->m_backend.remove_view(self->m_view.get());
  guarded("window closed", [&] {
    if (self->m_callbacks.on_closed) self->m_callbacks.on_closed();
  });
}

void GtkWebWindow::on_load_changed_signal(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const char* address = webkit_web_view_get_uri(view);
  // The committed address is what on_page_message reports as page_url, so a redirect shows its
  // final address.
  if (event == WEBKIT_LOAD_COMMITTED) self->m_document_url = address ? address : "";
  if (event == WEBKIT_LOAD_STARTED) self->m_load_failed = false;
  // A failed or cancelled load (a new navigation) also ends in "finished": no page loaded.
  // The cancelled load may report after the new one started: its mark ends with it.
  if (event == WEBKIT_LOAD_FINISHED && std::exchange(self->m_load_failed, false)) return;
  // Only started and finished reach the callback; committed serves bookkeeping and other events
  // are ignored.
  if (!self->m_on_page_load || (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)) return;
  const PageLoadEvent load{event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Kind::started : PageLoadEvent::Kind::finished,
                           address ? address : ""};
  guarded("page load", [&] { self->m_on_page_load(load); });
}

gboolean GtkWebWindow::on_load_failed_signal(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  // The finished event that follows reads and clears this mark and then reports nothing.
  static_cast<GtkWebWindow*>(self)->m_load_failed = true;
  return FALSE; // WebKit shows its own error page
}

gboolean GtkWebWindow::on_decide_policy_signal(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions keep WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* self = static_cast<GtkWebWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A local file opens only where the program asked for it: a file dropped on the window
  // (a page can ask for none) would otherwise replace the page with no way back.
  const auto file = local_file(uri ? uri : "");
  if (!file || file == local_file(self->m_asked_url)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebWindow::on_drag_data_received_signal(GtkWidget*, GdkDragContext* drag, gint, gint,
                                                GtkSelectionData* data, guint, guint, gpointer user) {
  auto* self = static_cast<GtkWebWindow*>(user);
  // Null for targets that are not URI lists.
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return; // another of the drag's targets
  self->follow_drag(drag);
  std::vector<std::filesystem::path> files;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    char* raw_host = nullptr;
    // Null for URIs that are not file URIs; a host is set only when the URI names one.
    GCharPtr path(g_filename_from_uri(*uri, &raw_host, nullptr));
    GCharPtr host(raw_host);
    if (path && (!host || g_strcmp0(host.get(), "localhost") == 0)) files.emplace_back(path.get());
  }
  // Data may arrive before or after drag-drop; each half calls report_drop_once_complete, which
  // waits for the other.
  self->m_drag_files = std::move(files);
  self->report_drop_once_complete();
}

gboolean GtkWebWindow::on_drag_drop_signal(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer user) {
  auto* self = static_cast<GtkWebWindow*>(user);
  self->follow_drag(drag);
  self->m_drag_dropped = true;
  self->report_drop_once_complete();
  return FALSE; // WebKit performs the drop for the page
}

gboolean GtkWebWindow::on_file_chooser_signal(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  std::optional<std::vector<std::filesystem::path>> files;
  guarded("file chooser", [&] {
    // No answer leaves the request to WebKit, an empty list cancels it, and otherwise the listed
    // files are selected.
    if (self->m_callbacks.on_file_chooser)
      files = self->m_callbacks.on_file_chooser(webkit_file_chooser_request_get_select_multiple(request));
  });
  if (!files) return FALSE; // WebKit shows the dialog
  if (files->empty()) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  // WebKit takes a null-terminated array; the strings belong to files, which outlives the call.
  std::vector<const gchar*> list;
  for (const auto& file : *files) list.push_back(file.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  return TRUE;
}

void GtkWebWindow::follow_drag(GdkDragContext* drag) {
  // Repeated signals of one drag keep their state; only a new context resets it.
  if (m_drag.get() == drag) return;
  // The reference lets the context be compared and queried after this signal returns.
  m_drag.reset(static_cast<GdkDragContext*>(g_object_ref(drag)));
  m_drag_files.reset();
  m_drag_dropped = false;
  // A new drag ends what the last drop granted.
  if (m_callbacks.on_file_drop) guarded("file drop", [&] { m_callbacks.on_file_drop(FileDrop{}); });
}

void GtkWebWindow::report_drop_once_complete() {
  // Reports only when both halves are in and the window is still open with a callback to tell.
  if (!m_drag_dropped || !m_drag_files || m_destroyed || !m_callbacks.on_file_drop) return;
  // A drag that began in this program carries a file list that a page may have written.
  const FileDrop drop{.paths = std::move(*m_drag_files),
                      .from_this_program = gtk_drag_get_source_widget(m_drag.get()) != nullptr};
  // Cleared so further signals of the same drag report nothing more.
  m_drag_files.reset();
  m_drag_dropped = false;
  guarded("file drop", [&] { m_callbacks.on_file_drop(drop); });
}

GtkWebWindow::~GtkWebWindow() {
  // Cancels pending evaluate_with_result calls, so their done callbacks get an error.
  g_cancellable_cancel(m_cancel.get());
  // Disconnected first, so destroying the widget below does not run on_destroy_signal or on_closed
  // while this object is torn down.
  m_signals.clear();
  m_backend.remove_view(m_view.get());
  if (m_content) wkg::unregister_reply_handler(m_content.get(), message_handler);
  // Skipped after a destroy signal, since GTK has already destroyed the widget; m_window still
  // holds a reference.
  if (!m_destroyed && m_window) gtk_widget_destroy(m_window.get());
}

void GtkWebWindow::on_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (m_destroyed || !m_callbacks.on_message) return;
  // The reply must outlive this signal: the answer may come from a task later.
  auto held = std::make_shared<ScriptReplyPtr>(webkit_script_message_reply_ref(reply));
  // Shared pointers make the reply lambda copyable, as std::function needs, while the reply and
  // its script context are each released once.
  auto context = std::make_shared<GObjectPtr<JSCContext>>(
      static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value))));
  m_callbacks.on_message(PageMessage{
      .page_url = m_document_url,
      .body = wkg::message_text(value),
      .reply = [held, context](std::string text) { wkg::reply_with_text(held->get(), context->get(), text); },
  });
}

void GtkWebWindow::evaluate(const std::string& script) {
  if (m_destroyed) return;
  webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::evaluate_with_result(const std::string& script, std::function<void(Result<std::string>)> done) {
  // done is still called, with an error, so callers waiting on it are not left hanging.
  if (m_destroyed) return done(make_error("the window is closed"));
  using Done = std::function<void(Result<std::string>)>;
  webkit_web_view_evaluate_javascript(
      m_view.get(), script.c_str(), -1, nullptr, nullptr, m_cancel.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns done from here and deletes it on return, once per evaluation.
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        guarded("script result", [&] {
          // A cancelled evaluation takes this path, with the cancellation's message.
          if (!value) return (*finish)(make_error(error ? error->message : "the script failed"));
          // A null JSON text becomes the string null.
          GCharPtr json(jsc_value_to_json(value.get(), 0));
          (*finish)(std::string(json ? json.get() : "null"));
        });
      },
      new Done(std::move(done)));
}

void GtkWebWindow::navigate(const std::string& url) {
  if (m_destroyed) return;
  // Set first so the policy check lets this address through if it names a file.
  m_asked_url = url;
  webkit_web_view_load_uri(m_view.get(), url.c_str());
}

std::string GtkWebWindow::url() const {
  // Empty once destroyed or while WebKit has no address.
  const char* address = m_destroyed ? nullptr : webkit_web_view_get_uri(m_view.get());
  return address ? address : "";
}

std::string GtkWebWindow::title() const {
  const char* text = m_destroyed ? nullptr : gtk_window_get_title(GTK_WINDOW(m_window.get()));
  return text ? text : "";
}

Size GtkWebWindow::inner_size() const {
  if (m_destroyed) return {};
  GtkWidget* view = GTK_WIDGET(m_view.get());
  // The view's allocated size, the area the page draws in, without the window's decorations.
  return {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
}

void GtkWebWindow::focus() {
  if (m_destroyed) return;
  GtkWindow* window = GTK_WINDOW(m_window.get());
  GdkWindow* surface = gtk_widget_get_window(m_window.get());
  // Only a visible, not minimised window that is not already in front comes forward.
  if (!gtk_widget_get_visible(m_window.get()) || gtk_window_is_active(window)) return;
  // surface is null before the window is realised; then only the checks above apply.
  if (surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
  gtk_window_present(window);
}

void GtkWebWindow::start_file_drag(const std::vector<std::filesystem::path>& files) {
  if (m_destroyed || files.empty()) return;
  std::vector<std::string> uris;
  for (const auto& file : files) uris.push_back(file_uri(file));

  // Lives on this stack frame; the handlers below point at it, and signals is declared after it,
  // so they are disconnected first on return.
  struct Drag {
    std::vector<std::string> uris;
    GMainLoopPtr loop{g_main_loop_new(nullptr, FALSE)};
  } drag{std::move(uris)};

  GtkTargetListPtr targets(gtk_target_list_new(nullptr, 0));
  gtk_target_list_add_uri_targets(targets.get(), 0);
  GtkWidget* source = m_window.get();
  std::vector<SignalConnection> signals;
  // drag-data-get answers with the URI list; the pointers refer into drag.uris, which outlives the
  // call.
  signals.emplace_back(source, g_signal_connect(source, "drag-data-get",
                                                G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data,
                                                               guint, guint, gpointer user) {
                                                  auto* self = static_cast<Drag*>(user);
                                                  std::vector<gchar*> list;
                                                  for (auto& uri : self->uris) list.push_back(uri.data());
                                                  list.push_back(nullptr);
                                                  gtk_selection_data_set_uris(data, list.data());
                                                }),
                                                &drag));
  // Either end of the drag stops the nested loop.
  signals.emplace_back(source, g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer user) {
                                                  g_main_loop_quit(static_cast<Drag*>(user)->loop.get());
                                                }),
                                                &drag));
  // Returning FALSE leaves GTK its usual handling of a failed drag.
  signals.emplace_back(source, g_signal_connect(source, "drag-failed",
                                                G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult,
                                                               gpointer user) -> gboolean {
                                                  g_main_loop_quit(static_cast<Drag*>(user)->loop.get());
                                                  return FALSE;
                                                }),
                                                &drag));

  // Mouse button 1 with no triggering event; -1, -1 let GTK take the start from the current
  // pointer position.
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(source, targets.get(), GDK_ACTION_COPY, 1, nullptr, -1, -1);
  if (context == nullptr) return; // the drag could not start: nothing to wait for
  if (GdkPixbuf* image = m_drag_image.get()) {
    // The hotspot is the image's centre: a 64 by 48 image is held at 32, 24.
    gtk_drag_set_icon_pixbuf(context, image, gdk_pixbuf_get_width(image) / 2, gdk_pixbuf_get_height(image) / 2);
  } else {
    gtk_drag_set_icon_default(context);
  }
  // Blocks this call until drag-end or drag-failed, while other events, this window's signals
  // included, keep being handled.
  g_main_loop_run(drag.loop.get());
}

void GtkWebWindow::close() {
  // Destroying the widget fires on_destroy_signal, which sets the flag and reports on_closed; this
  // object lives on until its owner drops it.
  if (!m_destroyed) gtk_widget_destroy(m_window.get());
}

} // namespace quill::fw::gtk
