#include "quill/framework/assets.hpp"

#include "quill/framework/url.hpp"

#include <array>
#include <utility>

namespace quill::fw {
namespace {

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(text[i + 1]), low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string_view mime_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},        {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},      {".icns", "image/icns"},
      {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},        {".webp", "image/webp"},
      {".woff2", "font/woff2"},      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : types)
    if (key.ends_with(extension)) return type;
  return "application/octet-stream";
}

AssetResponse invalid() { return {.outcome = AssetResponse::Outcome::invalid, .status = 400, .body = "invalid request"}; }

} // namespace

AssetResponse serve_asset(const AssetTable& table, std::string_view scheme, std::string_view uri) {
  const auto url = parse_url(uri);
  if (!url || url->scheme != scheme) return invalid();
  auto key = percent_decode(url->path.empty() ? "/" : url->path);
  if (!key || !key->starts_with('/')) return invalid();
  if (*key == "/") *key = "/index.html";
  if (key->find("/../") != std::string::npos || key->ends_with("/..")) return invalid();
  auto body = table.get(*key);
  if (!body) return {.outcome = AssetResponse::Outcome::not_found, .status = 404, .body = "not found"};
  return {.outcome = AssetResponse::Outcome::found,
          .status = 200,
          .mime_type = std::string(mime_type(*key)),
          .body = std::move(*body)};
}

} // namespace quill::fw
