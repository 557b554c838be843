/*
 * Tests the naming rules of the drag cache and two helpers it relies on. Each key maps to a folder
 * named by its djb2 hash in lower-case hex, and each name is cleaned into one file name inside
 * that folder. The cache root follows HOME and XDG_CACHE_HOME. Pasted payloads are decoded as
 * strict padded base64 after Unicode space is trimmed from both ends.
 */
#include "dragbridge/base64.hpp"
#include "dragbridge/cache_paths.hpp"
#include "lib/utf8.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

// Worked: the hash starts at 5381, so "" gives 0x1505. "a" gives 5381*33+97 = 177670 = 0x2b606,
// and the byte 0xff adds 255 rather than -1, giving 0x2b6a4.
TEST(DragCachePaths, KeyFoldersAreTheDjb2HashInLowerCaseHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "1505"},
      {"a", "2b606"},
      {"abc", "b885c8b"},
      {"\xff", "2b6a4"}, // bytes count as unsigned
      {"0123456789", "7267988f3b5a4652"},  // ten bytes: the last that does not wrap
      {"https://cdn.example.com/stems/vocals.wav", "37e55a62168ede7a"},
  };
  for (const auto& [key, folder] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key_folder_name(key), folder);
  }
  // Eleven bytes wrap past 64 bits: the hash is taken modulo 2^64.
  std::uint64_t expected = 5381;
  for (char c : std::string("0123456789a")) expected = expected * 33 + static_cast<unsigned char>(c);
  EXPECT_EQ(djb2("0123456789a"), expected);
}

TEST(DragCachePaths, NamesAreCleanedIntoOneFileNameInsideTheKeyFolder) {
  struct Case {
    std::string name;
    std::string file; // empty: refused
  };
  const Case cases[] = {
      {"vocals.wav", "vocals.wav"},
      {"a/b:c?.wav", "a_b_c_.wav"},
      {R"(\*"<>|)", "______"},
      {" .. x. ", " .. x. "}, // no trimming, dots and blanks stay
      {"tab\there", "tab\there"},
      {"", "stem.wav"},
      {".", "stem.wav"},
      {"..", "stem.wav"},
      {"../..", ".._.."},
      {std::string("a\0b.wav", 7), ""},
  };
  testing::ScratchCache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.empty()) {
      EXPECT_FALSE(cache_file_name(c.name));
      EXPECT_FALSE(drag_cache_path(c.name, "k"));
      continue;
    }
    EXPECT_EQ(cache_file_name(c.name).value(), c.file);
    // "abc" hashes to b885c8b, per the first test, so the file lands in that folder directly under
    // the cache root.
    EXPECT_EQ(drag_cache_path(c.name, "abc").value(), cache.root() / "b885c8b" / c.file);
  }
  // sanitize_cache_name leaves an empty name empty; the "stem.wav" fallback is added by
  // cache_file_name.
  EXPECT_EQ(sanitize_cache_name(""), "");
}

TEST(DragCachePaths, TheCacheLivesInTheUsersCacheFolder) {
  // HOME and XDG_CACHE_HOME are saved first and restored at the end, because the test changes the
  // process environment that later tests share.
  const std::string previous_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* previous_xdg = std::getenv("XDG_CACHE_HOME");
  const std::string saved_xdg = previous_xdg ? previous_xdg : "";
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(drag_cache_root().value(), "/home/someone/.cache/QuillorbitDragOut");
  // A relative XDG_CACHE_HOME is ignored and the root falls back to HOME/.cache; an absolute one
  // is used as given.
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  EXPECT_EQ(drag_cache_root().value(), "/home/someone/.cache/QuillorbitDragOut");
  setenv("XDG_CACHE_HOME", "/var/cache/u", 1);
  EXPECT_EQ(drag_cache_root().value(), "/var/cache/u/QuillorbitDragOut");
  setenv("HOME", previous_home.c_str(), 1);
  if (previous_xdg)
    setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

TEST(Base64, AcceptsOnlyStandardPaddedTextTrimmedAtTheEnds) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // Worked rejection: in "QR==" the letters are 16 and 17, giving the byte 16<<2 | 17>>4 = 65. The
  // four leftover bits of 17 are not zero, so the text is not canonical. "QQ==" leaves zero bits
  // and decodes.
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"UklGRg==", "RIFF"},
      {"  QUJD\r\n", "ABC"},
      {"\t\n QUJD \u00a0", "ABC"}, // Unicode white space at the ends too
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},
      {" \n\t ", ""},
      {"QQ", std::nullopt},        // padding missing
      {"QQ=", std::nullopt},
      {"QUJ", std::nullopt},
      {"QR==", std::nullopt},      // not canonical: dropped bits set
      {"QUJ=QUJD", std::nullopt},  // padding in the middle
      {"Q===", std::nullopt},
      {"QU\nJD", std::nullopt},    // line break inside
      {"QU JD", std::nullopt},
      {"-_-_", std::nullopt},      // URL-safe alphabet
      {"data:audio/wav;base64,QUJD", std::nullopt},
      {std::string("QU\0D", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto bytes = decode_base64_strict(c.text);
    ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes);
    }
  }
}

TEST(Utf8, TrimsUnicodeSpaceAndChecksWellFormedness) {
  // Trimming covers ideographic space, the paragraph separator and next line, not only ASCII
  // space.
  EXPECT_EQ(trim_unicode_space("\u3000 a b\u2029\u0085"), "a b");
  // An invalid byte at either end stops the trimming there.
  EXPECT_EQ(trim_unicode_space("\xff x \xe2\x80"), "\xff x \xe2\x80"); // broken ends stay
  EXPECT_EQ(trim_unicode_space(" \u00e9 "), "\u00e9");
  for (const char* good : {"", "vocals.wav", "caf\u00e9 \U0001F3B5"}) EXPECT_TRUE(is_valid_utf8(good)) << good;
  // Rejected in turn: a lone 0xff, an overlong encoding, a UTF-16 surrogate and a three-byte
  // sequence cut short.
  for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "ab\xe2\x80"}) EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

} // namespace
} // namespace quill
