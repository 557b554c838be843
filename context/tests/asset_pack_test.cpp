// The generator's packing on a small folder: keys, shared streams, script
// hashes, and lookups through the same index layout the program carries.
#include "asset_pack.hpp"
#include "brotli_stream.hpp"
#include "index_source.hpp"
#include "quill/context/embedded_assets.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace quill {
namespace {

using assetgen::pack_assets;

// Makes a fresh directory under /tmp with mkdtemp, writes each file into it with its parent
// folders created, and keeps the relative paths in the map's ascending order for pack_assets; the
// destructor removes the whole tree.
class FixtureFolder {
public:
  explicit FixtureFolder(const std::map<std::string, std::string>& files) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/quill-assets-XXXXXX";
    m_root = mkdtemp(pattern);
    for (const auto& [path, bytes] : files) {
      std::filesystem::create_directories((m_root / path).parent_path());
      // Binary mode writes the bytes unchanged, so the CR and CRLF scripts reach the packer with
      // their line endings intact.
      std::ofstream(m_root / path, std::ios::binary) << bytes;
      m_paths.push_back(path);
    }
  }
  ~FixtureFolder() { std::filesystem::remove_all(m_root); }
  const std::filesystem::path& root() const { return m_root; }
  const std::vector<std::string>& paths() const { return m_paths; }

private:
  std::filesystem::path m_root;
  std::vector<std::string> m_paths;
};

// The fixed seed makes every call return the same bytes for a given size, so expected and packed
// contents match; random bytes give Brotli nothing to compress.
std::string noise(std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Decodes the whole stream into a buffer of exactly `size` bytes; both a decoder failure and a
// short output count as failure.
std::optional<std::string> decompress(std::string_view stream, std::size_t size) {
  std::string out(size, '\0');
  std::size_t written = out.size();
  if (BrotliDecoderDecompress(stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &written,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      written != size)
    return std::nullopt;
  return out;
}

// The explicit length keeps the embedded NUL bytes, which a plain literal would stop at.
const std::string png_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR same picture", 28);
// Two paths hold identical bytes, so they should share one stream; one holds those bytes plus a
// suffix; three scripts differ only in line endings; there is an empty script, names with spaces,
// and a large incompressible file.
const std::map<std::string, std::string> fixture_files = {
    {"index.html", "<!doctype html><title>x</title>\n"},
    {"icons/icon_128x128.png", png_bytes},
    {"icons/icon.iconset/icon_128x128.png", png_bytes},
    {"icons/Name With Spaces 16.ico", png_bytes + "other"},
    {"src/lf.js", "let a = 1;\nlet b = 2;\n"},
    {"src/crlf.js", "let a = 1;\r\nlet b = 2;\r\n"},
    {"src/cr.js", "let a = 1;\rlet b = 2;\r"},
    {"src/deep/er/name with spaces.js", "export const x = 'y';\n"},
    {"src/empty.js", ""},
    {"m/noise.png", noise(150000)},
};

TEST(AssetPack, KeysLookupsAndSharedStreams) {
  FixtureFolder folder(fixture_files);
  auto packed = pack_assets(folder.root(), folder.paths());
  ASSERT_TRUE(packed) << packed.error();
  const auto& pack = packed.value();
  const context::EmbeddedAssetTable table(pack.index());

  std::vector<std::string> expected;
  // std::map orders its keys by byte comparison, which matches the table's ascending byte order
  // once the leading "/" is added.
  for (const auto& [path, bytes] : fixture_files) expected.push_back("/" + path);
  EXPECT_EQ(table.keys(), expected) << "every file under its exact path, in ascending byte order";
  for (const auto& [path, bytes] : fixture_files) {
    SCOPED_TRACE(path);
    EXPECT_EQ(table.get("/" + path), bytes);
  }
  // Lookup is exact: no slash, different case, a prefix, a trailing slash, the root, an empty key,
  // a folder and a lower-cased name must all miss.
  for (const char* missing : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "/", "", "/src",
                              "/icons/name with spaces 16.ico"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(table.get(missing));
  }

  // stored() returns a span into the blob, so equal data pointers show that the two keys share one
  // stream.
  const auto first = table.stored("/icons/icon_128x128.png"), second = table.stored("/icons/icon.iconset/icon_128x128.png");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data(), second->data()) << "equal files share one stored stream";
  EXPECT_NE(table.stored("/icons/Name With Spaces 16.ico")->data(), first->data());
  EXPECT_NE(table.stored("/src/lf.js")->data(), table.stored("/src/crlf.js")->data()) << "stored as they are";
  // Stored blocks add only a few header bytes, so 150000 random bytes may grow by at most 16.
  EXPECT_LE(table.stored("/m/noise.png")->size(), 150000u + 16) << "incompressible bytes are stored, not coded";
  // Adds each stream's size only the first time its pointer is seen; a blob of exactly that total
  // holds no duplicate and no unused bytes.
  std::size_t distinct = 0;
  std::set<const std::byte*> seen;
  for (const auto& key : table.keys())
    if (seen.insert(table.stored(key)->data()).second) distinct += table.stored(key)->size();
  EXPECT_EQ(pack.blob.size(), distinct) << "the blob holds each distinct stream once";
}

TEST(AssetPack, ScriptHashesOnePerScriptSortedByKeyAfterLineEndingsAreLf) {
  FixtureFolder folder(fixture_files);
  auto packed = pack_assets(folder.root(), folder.paths());
  ASSERT_TRUE(packed) << packed.error();
  // Computed apart: printf '<text>' | openssl dgst -sha256 -binary | base64
  const std::string both_forms = "'sha256-wZzqGZdDXVLhwqDpGcWPuadJsxcCe6IEECzZ2qHiUtI='";
  // The expected hashes are ordered by key: "/src/cr.js" < "/src/crlf.js" < "/src/deep/…" <
  // "/src/empty.js" < "/src/lf.js". The html and png files produce no hash.
  const std::vector<std::string> expected = {
      both_forms,                                                // /src/cr.js
      both_forms,                                                // /src/crlf.js
      "'sha256-f4vjsRVqZtFSimsFKZiOCG8VRCA8T2+8PxxJ8hgjQkc='", // /src/deep/er/name with spaces.js
      "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='", // /src/empty.js
      both_forms,                                                // /src/lf.js
  };
  std::vector<std::string> hashes;
  for (const auto& hash : packed.value().script_hashes) {
    EXPECT_EQ(hash.kind, context::CspHashEntry::Kind::script);
    // 53 = "'sha256-" (8) + 44 Base64 characters for a 32-byte digest + "'" (1).
    EXPECT_EQ(hash.value.size(), 53u);
    hashes.emplace_back(hash.value);
  }
  EXPECT_EQ(hashes, expected);
}

TEST(AssetPack, StoredStreamsDecodeAcrossMetaBlockBounds) {
  // The sizes sit on both sides of 65536. The bound allows 3 bytes per started 65536-byte block
  // plus 1: for 65537 that is 65537 + 6 + 1, and for 0 it is 4.
  for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE(size);
    const std::string bytes = noise(size);
    const std::string stream = assetgen::stored_brotli_stream(bytes);
    EXPECT_EQ(decompress(stream, size), bytes);
    EXPECT_LE(stream.size(), size + 3 * (size / 65536 + 1) + 1);
  }
}

TEST(AssetPack, CacheKeepsOneStreamPerContentAndDropsStaleOnes) {
  FixtureFolder folder(fixture_files);
  const auto cache = folder.root() / "cache";
  assetgen::PackOptions options{.cache = cache};
  const auto count_kept = [&] {
    return std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator());
  };
  auto first = pack_assets(folder.root(), folder.paths(), options);
  ASSERT_TRUE(first) << first.error();
  // Each distinct content is kept as one cache entry, so this count is the baseline.
  const auto distinct = count_kept();
  auto again = pack_assets(folder.root(), folder.paths(), options);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again.value().blob, first.value().blob) << "kept streams give the same table";

  // The stream truncates the file, so index.html holds only the edited text; its old cached stream
  // must be replaced, not kept beside the new one.
  std::ofstream(folder.root() / "index.html", std::ios::binary) << "<!doctype html><title>edited</title>\n";
  auto edited = pack_assets(folder.root(), folder.paths(), options);
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(count_kept(), distinct) << "the edited file's old stream is gone";
  EXPECT_EQ(context::EmbeddedAssetTable(edited.value().index()).get("/index.html"),
            "<!doctype html><title>edited</title>\n");
}

TEST(AssetPack, UnreadableFileIsNamed) {
  FixtureFolder folder(std::map<std::string, std::string>{{"index.html", "x"}});
  const std::vector<std::string> files = {"index.html", "gone.js"};
  const auto packed = pack_assets(folder.root(), files);
  ASSERT_FALSE(packed);
  // The error text must contain the path of the file that could not be read.
  EXPECT_NE(packed.error().find("gone.js"), std::string::npos) << packed.error();
}

TEST(PerfectHash, EveryKeyFoundAtItsOwnSlotAndNoOtherKey) {
  std::mt19937 random(7);
  // The sizes include the empty and tiny cases. The keys fall into 13 folders, so many of them
  // share long prefixes.
  for (const std::size_t count : {0u, 1u, 2u, 3u, 97u, 3000u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("/dir" + std::to_string(i % 13) + "/file" + std::to_string(i) + ".js");
    const auto hash = assetgen::build_perfect_hash(keys);
    ASSERT_TRUE(hash) << hash.error();
    std::vector<context::AssetEntry> entries;
    for (const auto& key : keys) entries.push_back({.key = key});
    // find_asset reads only entries' keys, displacements and slots, so the index needs no blob;
    // the entries view strings owned by `keys`, which are not changed while the index is used.
    const context::AssetIndex index{
        .entries = entries, .displacements = hash.value().displacements, .slots = hash.value().slots};
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(context::find_asset(index, keys[i]), i) << keys[i];
    // Absent keys land on some slot, but the final key comparison rejects them.
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(context::find_asset(index, "/absent" + std::to_string(random())));
  }
  const std::vector<std::string> twice = {"/a.js", "/a.js"};
  // Two equal keys can never reach distinct slots, so building the hash must fail.
  EXPECT_FALSE(assetgen::build_perfect_hash(twice));
}

TEST(IndexSource, KeysBecomeExactStringLiterals) {
  struct Case {
    std::string text, literal;
  };
  const Case cases[] = {
      {"/icons/Name With Spaces.ico", R"("/icons/Name With Spaces.ico")"},
      {"/a\"b\\c", R"("/a\"b\\c")"},
      {"/\xc3\xa9" "1.js", R"("/\303\2511.js")"}, // octal escapes stop after three digits
      {"/tab\there", R"("/tab\011here")"},
  };
  // Plain characters, spaces included, are copied as they are, quotes and backslashes are escaped,
  // and the tab becomes octal 011.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(assetgen::cpp_literal(c.text), c.literal);
  }
}

} // namespace
} // namespace quill
