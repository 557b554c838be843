#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

/// The web application's files compiled into the program, keyed by their
/// path ("/index.html"). Lookups are exact and safe from any thread.
class AssetTable {
public:
  virtual ~AssetTable() = default;
  /// The file's bytes, or nothing for a key the table does not hold.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  virtual std::vector<std::string> keys() const = 0;
};

/// A table without files: every lookup answers "not found".
class EmptyAssetTable final : public AssetTable {
public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> keys() const override { return {}; }
};

/// The answer to one request under the application's own scheme.
struct AssetResponse {
  enum class Outcome { found, not_found, invalid } outcome = Outcome::not_found;
  int status = 404;
  std::string mime_type = "text/plain";
  std::string body;
};

/// The media type of a file by its name's extension (any case); empty when unknown.
std::string_view mime_type_by_extension(std::string_view name);

/// Maps "<scheme>://localhost/<path>" to a table key ("/" serves
/// "/index.html"), percent-decoding the path; refuses other schemes, bad
/// escapes and ".." segments as invalid.
AssetResponse serve_asset(const AssetTable& table, std::string_view scheme, std::string_view uri);

} // namespace quill::fw
