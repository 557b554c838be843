#pragma once

#include "quill/framework/responder.hpp"
#include "quill/framework/result.hpp"

#include <optional>
#include <string>

namespace quill {

// How a handler's result reaches the page: nothing and success become null,
// a flag true or false, an optional text the text or null, an error text a
// rejection with that text.

inline void answer_nothing(const fw::Responder& responder) { responder.resolve(nullptr); }

inline void answer(const fw::Responder& responder, bool flag) { responder.resolve(flag); }

inline void answer(const fw::Responder& responder, const std::optional<std::string>& text) {
  responder.resolve(text ? nlohmann::json(*text) : nlohmann::json());
}

inline void answer(const fw::Responder& responder, const fw::Result<void>& result) {
  if (result)
    responder.resolve(nullptr);
  else
    responder.reject(result.error());
}

template <class T>
void answer(const fw::Responder& responder, const fw::Result<T>& result) {
  if (result)
    answer(responder, result.value());
  else
    responder.reject(result.error());
}

} // namespace quill
