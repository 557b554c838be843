/*
 * Serves the application's bundled files for the app scheme: a request URL is parsed, its path
 * decoded into a table key, and the body returned with a MIME type chosen from the key's
 * extension, or a 400 or 404 response.
 */
#include "quill/framework/assets.hpp"

#include "quill/framework/url.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace quill::fw {

std::string_view mime_type_by_extension(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {".html", "text/html"},        {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},      {".icns", "image/icns"},
      {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},        {".webp", "image/webp"},
      {".woff2", "font/woff2"},      {".txt", "text/plain"},        {".wav", "audio/wav"},
      {".wave", "audio/wav"},        {".mp3", "audio/mpeg"},        {".flac", "audio/flac"},
      {".m4a", "audio/mp4"},         {".aac", "audio/aac"},         {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},         {".aiff", "audio/aiff"},       {".aif", "audio/aiff"},
  }};
  // Only the text after the last dot counts, so "a.tar.gz" looks up ".gz" and finds nothing; a
  // name without a dot gets an empty type.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot));
  // Case is folded first, so "LOGO.PNG" gives "image/png".
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [known, type] : types)
    if (extension == known) return type;
  return {};
}

namespace {

AssetResponse invalid() { return {.outcome = AssetResponse::Outcome::invalid, .status = 400, .body = "invalid request"}; }

} // namespace

AssetResponse serve_asset(const AssetTable& table, std::string_view scheme, std::string_view uri) {
  const auto url = parse_url(uri);
  if (!url || url->scheme != scheme) return invalid();
  // The key is the decoded path, so "/css/a%20b.css" looks up "/css/a b.css"; an empty path
  // becomes "/" and then "/index.html".
  auto key = percent_decode(url->path.empty() ? "/" : url->path);
  // A '%' without two hex digits after it, or a key not starting with '/', is refused with 400.
  if (!key || !key->starts_with('/')) return invalid();
  if (*key == "/") *key = "/index.html";
  // The check runs on the decoded key: "/a/../b" and "/a/.." are refused, while a name such as
  // "/a..b" stays allowed.
  if (key->find("/../") != std::string::npos || key->ends_with("/..")) return invalid();
  auto body = table.get(*key);
  if (!body) return {.outcome = AssetResponse::Outcome::not_found, .status = 404, .body = "not found"};
  // A key whose extension is not in the table is served as "application/octet-stream".
  const std::string_view type = mime_type_by_extension(*key);
  return {.outcome = AssetResponse::Outcome::found,
          .status = 200,
          .mime_type = std::string(type.empty() ? "application/octet-stream" : type),
          .body = std::move(*body)};
}

} // namespace quill::fw
