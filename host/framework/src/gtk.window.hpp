#pragma once

#include "gtk.backend.hpp"
#include "gtk.ptr.hpp"

#include <vector>

namespace quill::fw::gtk {

/// A GtkWindow holding one WebKitWebView. Main thread only.
class GtkWebWindow final : public NativeWindow {
public:
  static Result<std::unique_ptr<NativeWindow>> create(GtkBackend& backend, const WindowOptions& options,
                                                      WindowCallbacks callbacks);
  ~GtkWebWindow() override;

  void evaluate(const std::string& script) override;
  void evaluate_with_result(const std::string& script, std::function<void(Result<std::string>)> done) override;
  void navigate(const std::string& url) override;
  std::string url() const override;
  std::string title() const override;
  Size inner_size() const override;
  void focus() override;
  void start_file_drag(const std::vector<std::filesystem::path>& files) override;
  void close() override;

  GtkWindow* gtk_window() const { return m_destroyed ? nullptr : GTK_WINDOW(m_window.get()); }

private:
  GtkWebWindow(GtkBackend& backend, WindowCallbacks callbacks, DownloadHandler on_download);
  void connect(gpointer instance, const char* signal, GCallback handler);
  void on_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
  static gboolean on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_destroy_signal(GtkWidget*, gpointer self);
  static void on_load_changed_signal(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed_signal(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_decide_policy_signal(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self);
  static void on_drag_data_received_signal(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data,
                                           guint, guint, gpointer self);
  static gboolean on_drag_drop_signal(GtkWidget*, GdkDragContext* drag, gint, gint, guint, gpointer self);
  static gboolean on_file_chooser_signal(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
  void follow_drag(GdkDragContext* drag);
  void report_drop_once_complete();

  GtkBackend& m_backend;
  WindowCallbacks m_callbacks;
  DownloadHandler m_on_download;
  std::function<void(const PageLoadEvent&)> m_on_page_load;
  GObjectPtr<WebKitUserContentManager> m_content;
  GObjectPtr<GtkWidget> m_window;
  GObjectPtr<WebKitWebView> m_view;
  GObjectPtr<GCancellable> m_cancel; // cancels evaluations still running when the window goes
  GObjectPtr<GdkPixbuf> m_drag_image; // null: the platform's default
  std::vector<SignalConnection> m_signals;
  // The drag over the browser control: its local files once WebKit has read its file list
  // (often already while it moves), and whether it was released here. Reported once both hold.
  GObjectPtr<GdkDragContext> m_drag;
  std::optional<std::vector<std::filesystem::path>> m_drag_files;
  bool m_drag_dropped = false;
  // The address of the document now running in the main frame. The view's
  // own address moves on when a navigation starts, while the old document
  // can still post messages.
  std::string m_document_url;
  std::string m_asked_url; // the address the program last asked this window to show
  bool m_load_failed = false; // the current load failed or was cancelled
  bool m_destroyed = false;
};

} // namespace quill::fw::gtk
