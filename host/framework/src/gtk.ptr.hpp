#pragma once
// Owners of GLib, GTK and WebKit references. Reference-dropping calls appear
// only in these aliases.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace quill::fw::gtk {

/// Drops one reference with `Release` (skipping null), as the deleter of a
/// `RefPtr`. One template serves every GLib, GTK and WebKit type.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    if (object != nullptr) Release(object);
  }
};

/// Owns one reference to a `T`, dropped with `Release`.
template <class T, auto Release>
using RefPtr = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using GObjectPtr = RefPtr<T, g_object_unref>;

/// Takes a new reference (sinking a floating one) to keep `object` alive.
template <class T>
GObjectPtr<T> hold(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

using GErrorPtr = RefPtr<GError, g_error_free>;
using GCharPtr = RefPtr<char, g_free>;
using GBytesPtr = RefPtr<GBytes, g_bytes_unref>;
using GStrvPtr = RefPtr<gchar*, g_strfreev>;
using GMainLoopPtr = RefPtr<GMainLoop, g_main_loop_unref>;
using GtkTargetListPtr = RefPtr<GtkTargetList, gtk_target_list_unref>;
using UserScriptPtr = RefPtr<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyPtr = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

/// A signal handler that is disconnected when this goes. The instance must
/// outlive it (hold a reference alongside).
class SignalConnection {
public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      m_instance = std::exchange(other.m_instance, nullptr);
      m_id = std::exchange(other.m_id, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    // A destroyed widget (still referenced) has dropped its handlers already.
    if (m_instance != nullptr && m_id != 0 && g_signal_handler_is_connected(m_instance, m_id))
      g_signal_handler_disconnect(m_instance, m_id);
    m_instance = nullptr;
    m_id = 0;
  }

private:
  gpointer m_instance = nullptr;
  gulong m_id = 0;
};

} // namespace quill::fw::gtk
