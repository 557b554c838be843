/*
 * Provides a base back-end that passes each of the calls listed here, unchanged, to an inner
 * back-end it owns. A subclass overrides only the calls it plays itself and inherits forwarding
 * for the rest, so the inner back-end still runs the windows, event loop, scheme handlers and
 * dialogs. The wrapper holds no state besides the inner pointer.
 */
#pragma once

// A back-end that hands every call to another one: tests and benchmark drivers derive from it
// and override only the calls they play (a dialog's answer, a window's handlers).

#include "quill/framework/backend.hpp"

#include <memory>

namespace quill::testing {

class ForwardingBackend : public fw::Backend {
public:
  // Takes ownership of inner. Every method dereferences it without a check, so it must not be
  // null.
  explicit ForwardingBackend(std::unique_ptr<fw::Backend> inner) : m_inner(std::move(inner)) {}

  std::string_view name() const override { return m_inner->name(); }
  std::string page_post_function() const override { return m_inner->page_post_function(); }
  // The handler is registered on the inner back-end, so scheme requests reach it through that
  // back-end's own dispatch.
  void register_scheme(std::string scheme, std::function<fw::AssetResponse(const std::string&)> handler) override {
    m_inner->register_scheme(std::move(scheme), std::move(handler));
  }
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowOptions& options,
                                                              fw::WindowCallbacks callbacks) override {
    // The callbacks go to the inner window as they are. A subclass that wants to see a window's
    // events overrides this call and wraps them.
    return m_inner->create_window(options, std::move(callbacks));
  }
  // Tasks, the run loop and quit all go to the inner back-end, so there is only one event loop.
  void post(std::function<void()> task) override { m_inner->post(std::move(task)); }
  bool on_main_thread() const override { return m_inner->on_main_thread(); }
  int run(std::function<void()> on_ready) override { return m_inner->run(std::move(on_ready)); }
  void quit(int exit_code) override { m_inner->quit(exit_code); }
  std::optional<std::filesystem::path> save_dialog(const fw::SaveDialogOptions& options,
                                                   fw::NativeWindow* parent) override {
    return m_inner->save_dialog(options, parent);
  }
  std::optional<std::filesystem::path> folder_dialog(const fw::FolderDialogOptions& options,
                                                     fw::NativeWindow* parent) override {
    return m_inner->folder_dialog(options, parent);
  }
  bool message_dialog(const fw::MessageDialogOptions& options, fw::NativeWindow* parent) override {
    return m_inner->message_dialog(options, parent);
  }
  fw::Result<void> open_uri(const std::string& uri) override { return m_inner->open_uri(uri); }
  std::filesystem::path download_dir() const override { return m_inner->download_dir(); }

private:
  std::unique_ptr<fw::Backend> m_inner;
};

} // namespace quill::testing
