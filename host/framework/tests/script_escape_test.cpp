/*
 * Checks js_single_quoted and js_double_quoted against a table in which each case gives a text and
 * the exact JavaScript string literal expected for each quote style.
 */
#include "quill/framework/script_escape.hpp"

#include <gtest/gtest.h>

namespace quill::fw {
namespace {

struct EscapeCase {
  std::string text;
  std::string single_quoted;
  std::string double_quoted;
};

TEST(ScriptEscape, QuotesEveryTroublesomeCharacter) {
  // Each style escapes its own quote and the backslash but leaves the other quote alone. Line
  // breaks, tabs, other control bytes and U+2028/U+2029 are escaped, while "</script>" and
  // non-ASCII UTF-8 stay as written. The NUL case is built with an explicit length of 9 so that
  // the embedded zero byte is kept.
  const EscapeCase cases[] = {
      {"plain token", "'plain token'", "\"plain token\""},
      {"", "''", "\"\""},
      // Ordinary values read exactly as the unescaped texts would.
      {"https://cdn.example.com/stems/vocals.wav", "'https://cdn.example.com/stems/vocals.wav'",
       "\"https://cdn.example.com/stems/vocals.wav\""},
      {"a'b\\c", "'a\\'b\\\\c'", "\"a'b\\\\c\""},
      {"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
      {"line\nbreak\r\ttab", "'line\\nbreak\\r\\ttab'", "\"line\\nbreak\\r\\ttab\""},
      {std::string("nul\0bell\x07", 9), "'nul\\u0000bell\\u0007'", "\"nul\\u0000bell\\u0007\""},
      {"sep\u2028para\u2029", "'sep\\u2028para\\u2029'", "\"sep\\u2028para\\u2029\""},
      {"</script><script>alert(1)</script>", "'</script><script>alert(1)</script>'",
       "\"</script><script>alert(1)</script>\""},
      {"quillorbit://auth#access_token=x\");alert(1);//", "'quillorbit://auth#access_token=x\");alert(1);//'",
       "\"quillorbit://auth#access_token=x\\\");alert(1);//\""},
      {"ünïcødé ✓", "'ünïcødé ✓'", "\"ünïcødé ✓\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(js_single_quoted(c.text), c.single_quoted);
    EXPECT_EQ(js_double_quoted(c.text), c.double_quoted);
  }
}

} // namespace
} // namespace quill::fw
