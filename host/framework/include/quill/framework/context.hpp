#pragma once

#include "quill/framework/assets.hpp"
#include "quill/framework/capability.hpp"
#include "quill/framework/semver.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quill::fw {

/// The scheme under which the framework serves the asset table; pages there are local.
inline constexpr std::string_view app_scheme = "quillapp";

/// The compiled-in configuration record.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::vector<nlohmann::json> windows;            // windows created from the configuration
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool global_page_object = false;
  nlohmann::json plugins = nlohmann::json::object(); // per plug-in options, keyed by plug-in name
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

/// A content-security hash of a script or style: "'sha256-" + Base64 + "'".
struct CspHash {
  enum class Kind { script, style } kind = Kind::script;
  std::string value;
  friend bool operator==(const CspHash&, const CspHash&) = default;
};

/// Straight 8-bit RGBA, rows top to bottom.
struct Icon {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> rgba;
};

/// Everything the framework needs to build the application, fixed at build
/// time and read-only afterwards (safe to read from any thread).
struct Context {
  Config config;
  PackageInfo package;
  std::shared_ptr<const AssetTable> assets;
  /// One per script file of the asset table, in ascending order of the keys.
  std::vector<CspHash> script_hashes;
  /// Per page key, the hashes of that page's inline scripts and styles.
  std::map<std::string, std::vector<CspHash>, std::less<>> inline_hashes;
  /// The icon of a window that sets none of its own.
  Icon default_icon;
  CapabilitySet capabilities;
  /// Allowed address patterns of the URL opener (globs on the whole address).
  std::vector<std::string> opener_scope;
};

} // namespace quill::fw
