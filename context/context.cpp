/*
 * Assembles the program's framework context: its fixed configuration and package information, the
 * embedded asset table with its script hashes and default icon, and the capability set granted to
 * the web origin. The version text is checked at compile time against the project's version
 * numbers. build_context fails when that text does not parse at run time or when the capability
 * set cannot be built.
 */
#include "quill/context/context.hpp"

#include "quill/context/embedded_assets.hpp"
#include "quill/context/version.hpp"
#include "quill/framework/semver.hpp"

namespace quill::context {
namespace {

// The version text and the parsed version come from the one CMake project version.
constexpr auto parsed_version = fw::parse_semver(generated::version_text);
// A version text that does not parse, or that parses to numbers other than the project's, stops
// the build rather than the program.
static_assert(parsed_version.has_value(), "the project version is not a semantic version");
static_assert(parsed_version->major == generated::version_major && parsed_version->minor == generated::version_minor &&
                  parsed_version->patch == generated::version_patch,
              "the parsed version differs from the project version");

} // namespace

std::string_view web_origin() { return generated::web_origin; }

fw::Result<fw::Context> build_context(std::span<const AppCommand> app_commands) {
  fw::Context context;
  context.config = fw::Config{
      .product_name = "Quillorbit",
      .version = std::string(generated::version_text),
      .identifier = "app.quillorbit.desktop",
      .frontend_dist = "../src",
      .bundle_icons = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.ico"},
      .windows = {},
      .content_security_policy = std::nullopt,
      .freeze_prototype = false,
      .global_page_object = false,
      .plugins = {{"deep-link", {{"desktop", {{"schemes", {"quillorbit"}}}}}}, {"shell", {{"open", true}}}},
  };
  const AssetIndex& assets = embedded_asset_index();
  // Each call makes a new table over the one embedded index and shares it through the context.
  context.assets = std::make_shared<EmbeddedAssetTable>(assets);
  for (const auto& hash : assets.script_hashes)
    context.script_hashes.push_back({.kind = hash.kind == CspHashEntry::Kind::script ? fw::CspHash::Kind::script
                                                                                      : fw::CspHash::Kind::style,
                                     .value = std::string(hash.value)});
  context.inline_hashes = {}; // no page of this program has inline hashes

  const auto version = fw::parse_semver(context.config.version);
  if (!version) return fw::make_error("invalid version " + context.config.version);
  context.package = fw::PackageInfo{
      .name = "Quillorbit",
      .version = *version,
      .authors = "Quillorbit",
      .description = std::string(generated::description),
      .internal_name = "quillorbit-desktop",
  };
  auto capabilities = build_capability_set(web_origin(), app_commands);
  if (!capabilities) return fw::make_error(capabilities.error());
  context.capabilities = std::move(capabilities).value();
  context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  // The icon pixels are copied into the context; the asset generator rejects icons that are not 16
  // × 16.
  context.default_icon = fw::Icon{.width = assets.icon_width,
                                  .height = assets.icon_height,
                                  .rgba = {assets.icon_rgba.begin(), assets.icon_rgba.end()}};
  return context;
}

} // namespace quill::context
