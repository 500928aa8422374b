#include <gtest/gtest.h>

#include "config/glob.hpp"
#include "config/url_pattern.hpp"
#include "url/url.hpp"

namespace dornavik::config {
namespace {

TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case kCases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"main-*", "main-", true},
      {"main-*", "main-settings", true},
      {"main-*", "other-main-x", false},
      {"*-view", "a-b-view", true},
      {"*a*b", "xaybzab", true},
      {"*a*b", "xaybzabc", false},
      {"a**b", "ab", true},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"w?n", "win", true},
      {"?", "\xc3\xa7", true},  // one code point, two bytes
      {"??", "\xc3\xa7", false},
      {"\xc3\xa7*", "\xc3\xa7ok", true},  // literal non-ASCII
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"win-[0-9]", "win-7", true},
      {"win-[0-9]", "win-x", false},
      {"win-[0-9]", "win-10", false},
      {"[!0-9]*", "a1", true},
      {"[!0-9]*", "1a", false},
      {"[^0-9]", "a", true},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[?]x", "?x", true},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa7", true},
      {"*", "\xff\xfe", true},  // malformed UTF-8 still reads as characters
      {"?", "\xff", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob.has_value());
    EXPECT_EQ(glob->matches(c.text), c.match);
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

TEST(Glob, RefusesMalformedClasses) {
  struct Case {
    const char* pattern;
    ErrorKind error;
  };
  const Case kCases[] = {
      {"[", ErrorKind::glob_unterminated_class},  {"[abc", ErrorKind::glob_unterminated_class},
      {"[]", ErrorKind::glob_unterminated_class}, {"main-[!", ErrorKind::glob_unterminated_class},
      {"[z-a]", ErrorKind::glob_reversed_range},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    auto glob = Glob::compile(c.pattern);
    ASSERT_FALSE(glob.has_value());
    EXPECT_EQ(glob.error().kind, c.error);
    EXPECT_EQ(glob.error().subject, c.pattern);
    EXPECT_FALSE(glob.error().message().empty());
  }
}

// Many stars against a long miss must stay linear, not explode.
TEST(Glob, StarsDoNotBacktrackExponentially) {
  auto glob = Glob::compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.has_value());
  EXPECT_FALSE(glob->matches(std::string(4096, 'a')));
  EXPECT_TRUE(glob->matches(std::string(4096, 'a') + "b"));
}

url::Url U(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u.value_or(url::Url{});
}

TEST(UrlPattern, Matches) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case kCases[] = {
      // exact URLs
      {"https://app.test/app.html", "https://app.test/app.html", true},
      {"https://app.test/app.html", "https://app.test/app.html?x=1#top", true},
      {"https://app.test/app.html", "https://app.test/other.html", false},
      {"https://app.test/app.html", "http://app.test/app.html", false},
      {"https://app.test/app.html", "https://app.test:8443/app.html", false},
      {"https://app.test/app.html", "https://evil.test/app.html", false},
      {"https://app.test/app.html", "https://app.test.evil.test/app.html", false},
      {"HTTPS://APP.test/app.html", "https://app.test/app.html", true},  // scheme, host fold case
      {"https://app.test", "https://app.test/", true},                   // no path: the root
      {"https://app.test", "https://app.test/x", false},
      // ports
      {"https://app.test:443/", "https://app.test/", true},  // the default port
      {"https://app.test:8443/*", "https://app.test:8443/a", true},
      {"https://app.test:8443/*", "https://app.test/a", false},
      {"https://app.test:*/*", "https://app.test:1/a", true},
      {"https://app.test:*/*", "https://app.test/a", true},
      // wildcards in host and path
      {"https://*.example.com/*", "https://a.example.com/x/y", true},
      {"https://*.example.com/*", "https://a.b.example.com/", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://*.example.com/*", "https://a.example.com.evil.test/", false},
      {"https://*/*", "https://anything.test/", true},
      {"*://app.test/*", "http://app.test/", true},
      {"https://app.test/docs/*", "https://app.test/docs/", true},
      {"https://app.test/docs/*", "https://app.test/docs", false},
      {"https://app.test/*.html", "https://app.test/a/b.html", true},
      {"https://app.test/*.html", "https://app.test/a/b.htm", false},
      // search and hash when written
      {"https://app.test/?mode=*", "https://app.test/?mode=dark", true},
      {"https://app.test/?mode=*", "https://app.test/?other=1", false},
      {"https://app.test/?mode=*", "https://app.test/", false},
      {"https://app.test/#top", "https://app.test/#top", true},
      {"https://app.test/#top", "https://app.test/#bottom", false},
      // URLs the web normalises before the pattern sees them
      {"https://app.test/a/b", "https://APP.test/a/./b", true},
      {"https://xn--bcher-kva.example/*",
       "https://b\xc3\xbc"
       "cher.example/",
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.url);
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->matches(U(c.url)), c.match);
  }
}

TEST(UrlPattern, RefusesSyntaxOutsideTheSubset) {
  struct Case {
    const char* pattern;
    ErrorKind error;
  };
  const Case kCases[] = {
      {"app.test/*", ErrorKind::pattern_not_absolute},
      {"/app.html", ErrorKind::pattern_not_absolute},
      {"mailto:*", ErrorKind::pattern_not_absolute},
      {"://app.test/", ErrorKind::pattern_not_absolute},
      {"", ErrorKind::pattern_not_absolute},
      {"https://app.test/books/:id", ErrorKind::pattern_unsupported_syntax},
      {"https://app.test/(\\d+)", ErrorKind::pattern_unsupported_syntax},
      {"https://app.test/{a}?", ErrorKind::pattern_unsupported_syntax},
      {"https://app.test/a+", ErrorKind::pattern_unsupported_syntax},
      {"https://app.test/*?", ErrorKind::pattern_unsupported_syntax},
      {"https://user:pw@app.test/", ErrorKind::pattern_unsupported_syntax},
      {"https://[::1]/", ErrorKind::pattern_unsupported_syntax},
      {"https://app.test/a b", ErrorKind::pattern_invalid_character},
      {"https://b\xc3\xbc"
       "cher.example/",
       ErrorKind::pattern_invalid_character},
      {"https://app.test/\n", ErrorKind::pattern_invalid_character},
      {"https://app.test:65536/", ErrorKind::pattern_invalid_port},
      {"https://app.test:123456/", ErrorKind::pattern_invalid_port},
      {"https://app.test:8x/", ErrorKind::pattern_invalid_port},
      {"https://app.test:1:2/", ErrorKind::pattern_invalid_port},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_EQ(pattern.error().kind, c.error);
    EXPECT_EQ(pattern.error().subject, c.pattern);
    EXPECT_FALSE(pattern.error().message().empty());
  }
}

}  // namespace
}  // namespace dornavik::config
