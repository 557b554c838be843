#pragma once
// The WebKitGTK 4.1 calls whose shape differs between WebKitGTK API versions
// (4.0, 4.1, 6.0). Nothing else in the back-end names these entry points.

#include "gtk.ptr.hpp"

#include <string>

namespace quill::fw::wkg {

/// Page messages with a reply (WebKitGTK 2.40+). In 4.1 the registration takes
/// a world name and the signal passes the value as a JSCValue.
inline bool register_reply_handler(WebKitUserContentManager* manager, const char* name) {
  return webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr) != FALSE;
}

inline void unregister_reply_handler(WebKitUserContentManager* manager, const char* name) {
  webkit_user_content_manager_unregister_script_message_handler(manager, name);
}

inline std::string reply_signal(const char* name) { return std::string("script-message-with-reply-received::") + name; }

/// The page's message as text; empty when it is not a string.
inline std::string message_text(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return {};
  gtk::GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

/// Settles a page's message promise with a string in the message's own context.
inline void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  gtk::GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

/// In 4.1 a download's destination is a file URI (6.0 takes a path).
inline bool set_download_destination(WebKitDownload* download, const std::string& path) {
  gtk::GErrorPtr error;
  GError* raw = nullptr;
  gtk::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  error.reset(raw);
  if (!uri) return false;
  webkit_download_set_destination(download, uri.get());
  return true;
}

/// The final path of a finished download (a URI in 4.1).
inline std::string download_path(WebKitDownload* download) {
  const char* uri = webkit_download_get_destination(download);
  if (uri == nullptr) return {};
  gtk::GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  return path ? std::string(path.get()) : std::string();
}

} // namespace quill::fw::wkg
