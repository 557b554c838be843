// The web application compiled into the program: its keys against the files
// git tracks, lookups, script hashes, the default icon, and serving under the
// application's own scheme on the headless back-end.
#include "host_app.hpp"
#include "lib/command_table.hpp"
#include "quill/context/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace quill {
namespace {

// QUILL_SOURCE_DIR comes from the build and names the source tree; the embedded table is checked
// against the files under its web directory.
const std::filesystem::path web_root = std::filesystem::path(QUILL_SOURCE_DIR) / "web";

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exact for comparison; a file that cannot be opened yields an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The files under web/ that git tracks and that exist, as keys; nothing when git cannot tell.
std::optional<std::vector<std::string>> tracked_keys() {
  // -z separates names with NUL bytes, so names with spaces or newlines survive. Git's error
  // output is discarded.
  const std::string command = "git -C '" + std::string(QUILL_SOURCE_DIR) + "' ls-files -z -- web 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string listed;
  for (int c; (c = std::fgetc(pipe)) != EOF;) listed += static_cast<char>(c);
  // A nonzero exit, as outside a checkout, gives nullopt and the test skips.
  if (pclose(pipe) != 0) return std::nullopt;
  std::vector<std::string> keys;
  for (std::size_t start = 0, end; (end = listed.find('\0', start)) != std::string::npos; start = end + 1) {
    const std::string path = listed.substr(start, end - start);
    // Only files still on disk count. substr(3) drops "web" and keeps the slash, so
    // "web/index.html" becomes the table key "/index.html".
    if (std::filesystem::exists(std::filesystem::path(QUILL_SOURCE_DIR) / path)) keys.push_back(path.substr(3));
  }
  // Sorted because keys() is compared as a whole vector.
  std::sort(keys.begin(), keys.end());
  return keys;
}

const fw::Context& built_context() {
  // Built once and shared by the tests. value() throws if the context fails to build.
  static const fw::Context context = context::build_context(app_commands()).value();
  return context;
}

TEST(EmbeddedAssets, KeysAreTheTrackedWebFilesAndDecompressToTheirBytes) {
  const auto expected = tracked_keys();
  if (!expected) GTEST_SKIP() << "not a git checkout";
  const auto& table = *built_context().assets;
  EXPECT_EQ(table.keys(), *expected);
  for (const auto& key : table.keys()) {
    SCOPED_TRACE(key);
    // substr(1) drops the key's leading slash so it joins under web_root.
    EXPECT_EQ(table.get(key), read_file(web_root / key.substr(1)));
  }
}

TEST(EmbeddedAssets, LookupIsExact) {
  const auto& table = *built_context().assets;
  EXPECT_EQ(table.get("/index.html"), read_file(web_root / "index.html"));
  // Only the exact key matches. A key without its leading slash, with other case, with a trailing
  // or doubled slash, or one absent from the table is not found.
  for (const char* missing : {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/build-config.js"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(table.get(missing));
  }
}

// Computes the CSP hash without the framework's code: line endings normalised to LF, then SHA-256,
// then base64, wrapped as 'sha256-…'.
std::string independent_script_hash(std::string text) {
  // Each CRLF loses its CR first, so the replace below sees only lone CRs: "a\r\nb\rc" becomes
  // "a\nb\nc".
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  std::replace(text.begin(), text.end(), '\r', '\n');
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  // The 32 digest bytes encode to 44 base64 characters, plus the NUL that EVP_EncodeBlock writes,
  // which makes 45.
  unsigned char base64[45];
  EVP_EncodeBlock(base64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

TEST(EmbeddedAssets, OneScriptHashPerScriptFileInKeyOrder) {
  const auto& context = built_context();
  std::vector<fw::CspHash> expected;
  for (const auto& key : context.assets->keys())
    if (key.ends_with(".js"))
      expected.push_back({fw::CspHash::Kind::script, independent_script_hash(read_file(web_root / key.substr(1)))});
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(context.script_hashes, expected);
  // 53 = 8 for "'sha256-", 44 for the base64, and 1 for the closing quote.
  for (const auto& hash : context.script_hashes) EXPECT_EQ(hash.value.size(), 53u) << hash.value;
  EXPECT_TRUE(context.inline_hashes.empty());
  EXPECT_FALSE(context.inline_hashes.contains("/index.html"));
}

TEST(EmbeddedAssets, DefaultIconIsTheSixteenPixelIconAsStraightRgba) {
  const auto& icon = built_context().default_icon;
  ASSERT_EQ(icon.width, 16u);
  ASSERT_EQ(icon.height, 16u);
  // 16 × 16 pixels × 4 bytes = 1024.
  ASSERT_EQ(icon.rgba.size(), 1024u);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((web_root / "icons/icon_16x16.png").c_str(), &error);
  ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  std::vector<std::uint8_t> pixels;
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  // Each row is copied as 64 bytes (16 pixels × 4 channels), because the rowstride may include
  // padding that would spoil the comparison.
  for (int row = 0; row < 16; ++row)
    pixels.insert(pixels.end(), data + row * gdk_pixbuf_get_rowstride(pixbuf), data + row * gdk_pixbuf_get_rowstride(pixbuf) + 64);
  g_object_unref(pixbuf);
  EXPECT_EQ(icon.rgba, pixels);
}

TEST(EmbeddedAssets, ServedUnderTheAppSchemeWithTypeAndNotFound) {
  testing::HostApp host;
  struct Case {
    const char* uri;
    int status;
    const char* type;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"quillapp://localhost/index.html", 200, "text/html", read_file(web_root / "index.html")},
      {"quillapp://localhost/src/main.js", 200, "text/javascript", read_file(web_root / "src/main.js")},
      {"quillapp://localhost/missing.js", 404, "text/plain", std::nullopt},
      {"quillapp://localhost/build-config.js", 404, "text/plain", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto response = host.backend->request_scheme("quillapp", c.uri);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->mime_type, c.type);
    // The body is compared only for the found cases.
    if (c.body) {
      EXPECT_EQ(response->body, *c.body);
    }
  }
}

TEST(EmbeddedAssets, WindowWithoutItsOwnIconGetsTheDefault) {
  testing::HostApp host;
  // "plain" is created without an icon, so it receives the default 16-pixel RGBA icon. The main
  // window, opened by setup, has a PNG of its own.
  ASSERT_TRUE(host.app->create_window({.label = "plain", .url = "quillapp://localhost/index.html"}));
  const auto& plain = host.backend->window("plain")->options;
  EXPECT_EQ(plain.icon_rgba.width, 16u);
  EXPECT_EQ(plain.icon_rgba.pixels.size(), 1024u);
  const auto& main = host.backend->window("main")->options;
  EXPECT_FALSE(main.icon_png.empty());
  EXPECT_TRUE(main.icon_rgba.pixels.empty()) << "a window with its own icon keeps it";
}

} // namespace
} // namespace quill
