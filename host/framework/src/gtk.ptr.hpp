#pragma once
// Owners of GLib, GTK and WebKit references. Reference-dropping calls appear
// only in these deleters.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace quill::fw::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

/// Takes a new reference (sinking a floating one) to keep `object` alive.
template <class T>
GObjectPtr<T> hold(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes != nullptr) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const {
    if (loop != nullptr) g_main_loop_unref(loop);
  }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

struct GtkTargetListUnref {
  void operator()(GtkTargetList* list) const {
    if (list != nullptr) gtk_target_list_unref(list);
  }
};
using GtkTargetListPtr = std::unique_ptr<GtkTargetList, GtkTargetListUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const {
    if (script != nullptr) webkit_user_script_unref(script);
  }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
  }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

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
