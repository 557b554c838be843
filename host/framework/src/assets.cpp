#include "quill/framework/assets.hpp"

#include "quill/framework/url.hpp"

#include <array>
#include <utility>

namespace quill::fw {
namespace {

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
