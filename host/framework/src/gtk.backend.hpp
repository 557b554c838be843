#pragma once

#include "gtk.ptr.hpp"
#include "quill/framework/backend.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace quill::fw::gtk {

class GtkWebWindow;

/// GTK 3 + WebKitGTK 4.1. Everything but `post` and `on_main_thread` runs on
/// the main thread.
class GtkBackend final : public Backend {
public:
  GtkBackend();
  ~GtkBackend() override;

  std::string_view name() const override { return "gtk"; }
  std::string page_post_function() const override;
  void register_scheme(std::string scheme, std::function<AssetResponse(const std::string&)> handler) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowOptions& options, WindowCallbacks callbacks) override;
  void post(std::function<void()> task) override; // safe from any thread
  bool on_main_thread() const override { return std::this_thread::get_id() == m_main_thread; } // any thread
  int run(std::function<void()> on_ready) override;
  void quit(int exit_code) override;
  std::optional<std::filesystem::path> save_dialog(const SaveDialogOptions& options, NativeWindow* parent) override;
  std::optional<std::filesystem::path> folder_dialog(const FolderDialogOptions& options, NativeWindow* parent) override;
  bool message_dialog(const MessageDialogOptions& options, NativeWindow* parent) override;
  Result<void> open_uri(const std::string& uri) override;
  std::filesystem::path download_dir() const override;

  WebKitWebContext* web_context() const { return m_context.get(); }
  // Windows register their browser controls so downloads find their handler.
  void add_view(WebKitWebView* view, const DownloadHandler* handler) { m_views[view] = handler; }
  void remove_view(WebKitWebView* view) { m_views.erase(view); }
  /// The download handler of an open window's browser control, if it has one.
  const DownloadHandler* download_handler(WebKitWebView* view) const;

private:
  struct Posted;
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean run_posted(gpointer data);

  std::thread::id m_main_thread;
  GObjectPtr<WebKitWebContext> m_context;
  SignalConnection m_download_started;
  GMainLoopPtr m_loop;
  int m_exit_code = 0;
  std::map<WebKitWebView*, const DownloadHandler*> m_views;
  // Posted tasks not run yet: the default main context outlives this back-end,
  // so they are dropped with it instead of running against what is gone.
  std::mutex m_posted_mutex; // guards m_posted (any thread)
  std::set<GSource*> m_posted;
};

} // namespace quill::fw::gtk
