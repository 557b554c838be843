/*
 * Tests parse_url by splitting each case into scheme, host, port, path, query and fragment and
 * comparing those parts with the expected ones, or by expecting a refusal. Special schemes such as
 * http, https, ws, ftp and file follow the URL standard's rules for hosts, ports and paths. Other
 * schemes keep their host as written but still resolve dot segments.
 */
#include "quill/framework/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quill::fw {
namespace {

using Parts = std::vector<std::string>; // scheme, host, port, path, query, fragment

struct UrlCase {
  std::string_view text;
  std::optional<Parts> parts; // nothing: refused
};

// Whether the URL parsed must match first; ASSERT ends the case there, so the parts are compared
// only when both sides have them.
void expect_parts(const UrlCase& c) {
  SCOPED_TRACE(c.text);
  const auto url = parse_url(c.text);
  ASSERT_EQ(url.has_value(), c.parts.has_value());
  if (url) {
    EXPECT_EQ((Parts{url->scheme, url->host, url->port, url->path, url->query, url->fragment}), *c.parts);
  }
}

TEST(Url, SplitsTheParts) {
  // Hosts of special schemes are lower-cased and an https URL without a path gets "/". A
  // non-special scheme with only a fragment keeps an empty path, and a space in the fragment
  // becomes %20.
  const UrlCase cases[] = {
      {"https://App.Quillorbit.com/a/b?x=1#f", Parts{"https", "app.quillorbit.com", "", "/a/b", "x=1", "f"}},
      {"https://app.quillorbit.com", Parts{"https", "app.quillorbit.com", "", "/", "", ""}},
      {"http://127.0.0.1:8787/", Parts{"http", "127.0.0.1", "8787", "/", "", ""}},
      {"mailto:someone@example.com", Parts{"mailto", "", "", "someone@example.com", "", ""}},
      {"quillorbit://auth-callback#access_token=a b", Parts{"quillorbit", "auth-callback", "", "", "", "access_token=a%20b"}},
      {"no scheme here", std::nullopt},
      {"https:", std::nullopt},
  };
  for (const auto& c : cases) expect_parts(c);
}

// Expected parts as a browser's URL parser gives them (checked against Node's WHATWG `URL`).
TEST(Url, ReadsSpecialSchemesAsTheUrlStandardDoes) {
  const UrlCase cases[] = {
      // A '\' is a '/': it ends the authority, so what follows it is no host.
      {"https://evil.test\\@app.example.com/", Parts{"https", "evil.test", "", "/@app.example.com/", "", ""}},
      {"https:\\\\app.example.com\\a\\b", Parts{"https", "app.example.com", "", "/a/b", "", ""}},
      {"https:///path", Parts{"https", "path", "", "/", "", ""}},
      // User information ends at the last '@' before the path, query or fragment.
      {"https://user:pa:ss@app.example.com:8443/", Parts{"https", "app.example.com", "8443", "/", "", ""}},
      {"https://a@b@app.example.com/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"https://app.example.com@evil.test/", Parts{"https", "evil.test", "", "/", "", ""}},
      {"https://evil.test#@app.example.com/", Parts{"https", "evil.test", "", "/", "", "@app.example.com/"}},
      {"https://evil.test?@app.example.com/", Parts{"https", "evil.test", "", "/", "@app.example.com/", ""}},
      {"https://user@/", std::nullopt},
      // Hosts: percent-decoded, lower-cased, IP addresses in their canonical form.
      {"HTTPS://APP.Example.COM/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"https://app%2Eexample%2ecom/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"https://%41pp.example.com/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"https://\tapp.exa\nmple.com/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"http://app.example.com./", Parts{"http", "app.example.com.", "", "/", "", ""}},
      {"http://0x7f.1/", Parts{"http", "127.0.0.1", "", "/", "", ""}},
      {"http://2130706433/", Parts{"http", "127.0.0.1", "", "/", "", ""}},
      {"http://0177.0.0.1/", Parts{"http", "127.0.0.1", "", "/", "", ""}},
      {"http://[0:0::1]:8080/", Parts{"http", "[::1]", "8080", "/", "", ""}},
      {"http://[::ffff:127.0.0.1]/", Parts{"http", "[::ffff:7f00:1]", "", "/", "", ""}},
      {"http://[1:0:0:2::3:0]/", Parts{"http", "[1::2:0:0:3:0]", "", "/", "", ""}},
      // Invalid hosts are refused.
      {"https://app.example.com%2F.evil.test/", std::nullopt},
      {"https://app.example.com%00/", std::nullopt},
      {"https://ex ample.com/", std::nullopt},
      {"http://1.2.3.256/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://example.1/", std::nullopt},
      {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
      {"http://[::1/", std::nullopt},
      // Valid for a browser, which maps them through IDNA: refused here, not guessed at.
      {"https://\xef\xbd\x81pp.example.com/", std::nullopt},
      {"https://xn--nxasmq6b.example/", std::nullopt},
      // Ports: the scheme's default is none; leading zeros go; above 65535 is refused.
      {"HTTPS://app.example.com:0443/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"https://app.example.com:/", Parts{"https", "app.example.com", "", "/", "", ""}},
      {"https://h:80/", Parts{"https", "h", "80", "/", "", ""}},
      {"ws://h:80/", Parts{"ws", "h", "", "/", "", ""}},
      {"ftp://h:21/", Parts{"ftp", "h", "", "/", "", ""}},
      {"https://h:port/", std::nullopt},
      {"https://app.example.com:65536/", std::nullopt},
      // Paths: dot segments applied, spaces and quotes encoded.
      {"https://app.example.com/a/./b/../c/%2e%2E/d", Parts{"https", "app.example.com", "", "/a/d", "", ""}},
      {"https://app.example.com/a b", Parts{"https", "app.example.com", "", "/a%20b", "", ""}},
      {"https://h/?a='b c", Parts{"https", "h", "", "/", "a=%27b%20c", ""}},
      // Local files.
      {"file:///home/u/song.wav", Parts{"file", "", "", "/home/u/song.wav", "", ""}},
      {"file://localhost/etc/x", Parts{"file", "", "", "/etc/x", "", ""}},
      {"file:/C|/x", Parts{"file", "", "", "/C:/x", "", ""}},
  };
  for (const auto& c : cases) expect_parts(c);
}

TEST(Url, KeepsOtherSchemesHostsAsWritten) {
  // For quillapp the host keeps its case and "/a/.." is still removed from the path, but a '\' is
  // not read as '/', so the URL with a backslash after the host is refused.
  const UrlCase cases[] = {
      {"quillapp://localhost/a/../index.html", Parts{"quillapp", "localhost", "", "/index.html", "", ""}},
      {"quillapp://LocalHost/x", Parts{"quillapp", "LocalHost", "", "/x", "", ""}},
      {"quillapp:?a='b", Parts{"quillapp", "", "", "", "a='b", ""}},
      {"quillapp://LocalHost\\x", std::nullopt},
  };
  for (const auto& c : cases) expect_parts(c);
}

} // namespace
} // namespace quill::fw
