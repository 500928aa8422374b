// Behaviour the web-platform-tests data does not reach: byte strings that are not UTF-8, NUL
// bytes, very large inputs, the record-level accessors, origins and domain to ASCII on its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using dornavik::url::domain_to_ascii;
using dornavik::url::parse;
using namespace std::string_literals;

struct HrefCase {
  std::string name;
  std::string input;
  std::optional<std::string> href;  // nullopt: failure
};

class ParseBytes : public testing::TestWithParam<HrefCase> {};

TEST_P(ParseBytes, GivesHrefOrFailure) {
  const HrefCase& c = GetParam();
  const auto url = parse(c.input);
  if (!c.href) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), *c.href);
}

INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8AndNul, ParseBytes,
    testing::Values(
        // Each maximal ill-formed subsequence becomes one U+FFFD, which is then encoded.
        HrefCase{"lone_continuation", "http://h/\x80", "http://h/%EF%BF%BD"},
        HrefCase{"invalid_byte", "http://h/a\xFFz", "http://h/a%EF%BF%BDz"},
        HrefCase{"truncated_two_byte", "http://h/\xC3", "http://h/%EF%BF%BD"},
        HrefCase{"truncated_four_byte", "http://h/\xF0\x9F\x98", "http://h/%EF%BF%BD"},
        HrefCase{"surrogate", "http://h/\xED\xA0\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        HrefCase{"overlong_slash", "http://h/\xC0\xAF", "http://h/%EF%BF%BD%EF%BF%BD"},
        HrefCase{"above_max", "http://h/\xF4\x90\x80\x80",
                 "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        HrefCase{"query_and_fragment", "http://h/?\xFE#\xFE", "http://h/?%EF%BF%BD#%EF%BF%BD"},
        HrefCase{"opaque_path", "mailto:\xFF", "mailto:%EF%BF%BD"},
        HrefCase{"valid_multibyte_kept", "http://h/\xC3\xA9", "http://h/%C3%A9"},
        // U+FFFD is not allowed in a domain, whether it came raw or percent-encoded.
        HrefCase{"host_invalid_byte", "http://\xFF/", std::nullopt},
        HrefCase{"host_percent_invalid", "http://%ff.com/", std::nullopt},
        HrefCase{"opaque_host_invalid_byte", "foo://\xFF/", "foo://%EF%BF%BD/"},
        // NUL is a C0 control: trimmed at the ends, encoded inside, forbidden in hosts.
        HrefCase{"nul_trimmed", "\0http://h/\0"s, "http://h/"},
        HrefCase{"nul_in_path", "http://h/a\0b"s, "http://h/a%00b"},
        HrefCase{"nul_in_host", "http://h\0x/"s, std::nullopt},
        HrefCase{"nul_in_opaque_host", "foo://h\0x/"s, std::nullopt},
        HrefCase{"nul_only", "\0"s, std::nullopt}, HrefCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<HrefCase>& param_info) { return param_info.param.name; });

// The parser's shortcuts, each next to the input that takes the slow way: the clean-up of tabs,
// newlines and non-UTF-8 bytes (tested a word at a time), the scheme's case, the port, the
// userinfo found by the authority's scan, dot segments taken back out of the href, and inputs
// whose href outgrows the one reservation.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ParseBytes,
    testing::Values(
        HrefCase{"tab_in_last_word", "http://example.com/ab\tc", "http://example.com/abc"},
        HrefCase{"newline_in_scheme", "ht\ntp://h/", "http://h/"},
        HrefCase{"tab_and_invalid_byte", "http://h/\t\xFFx", "http://h/%EF%BF%BDx"},
        HrefCase{"short_input_with_tab", "a:\tb", "a:b"},
        HrefCase{"upper_case_scheme", "HtTpS://H/", "https://h/"},
        HrefCase{"scheme_with_digits_and_signs", "A1+-.:x", "a1+-.:x"},
        HrefCase{"port_leading_zeros_default", "http://h:00080/", "http://h/"},
        HrefCase{"port_largest", "http://h:65535/", "http://h:65535/"},
        HrefCase{"port_zero", "https://h:0", "https://h:0/"},
        HrefCase{"port_too_large", "http://h:65536/", std::nullopt},
        HrefCase{"port_with_letter", "http://h:8a/", std::nullopt},
        HrefCase{"port_empty", "http://h:/", "http://h/"},
        HrefCase{"userinfo_only_colon", "http://:@h/", "http://h/"},
        HrefCase{"password_only", "http://:pw@h/", "http://:pw@h/"},
        HrefCase{"earlier_at_signs_encoded", "http://a@b:c@d@h/", "http://a%40b:c%40d@h/"},
        HrefCase{"at_sign_and_no_host", "http://u@/", std::nullopt},
        HrefCase{"bracket_in_userinfo", "http://[u@h:1/", "http://%5Bu@h:1/"},
        HrefCase{"ipv6_after_userinfo", "http://u:p@[::1]:81/", "http://u:p@[::1]:81/"},
        HrefCase{"upper_case_host", "http://EXAMPLE.Com/", "http://example.com/"},
        HrefCase{"host_ending_in_hex_letter", "http://a.cafe/", "http://a.cafe/"},
        HrefCase{"host_ending_in_number", "http://a.0x10/", std::nullopt},
        HrefCase{"backslashes_in_special_path", "http://h\\a\\..\\b", "http://h/b"},
        HrefCase{"backslash_kept_in_other_path", "sc://h/a\\b", "sc://h/a\\b"},
        HrefCase{"encoded_dot_segments", "http://h/a/%2E%2e/b/%2e", "http://h/b/"},
        HrefCase{"dot_like_segments_kept", "http://h/.a/..b/%2f", "http://h/.a/..b/%2f"},
        HrefCase{"drive_letter_from_file_host", "file://C|/x/../..", "file:///C:/"},
        HrefCase{"space_before_opaque_query", "sc:a b ?q", "sc:a b%20?q"},
        HrefCase{"non_ascii_outgrows_reservation",
                 "http://h/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                 "http://h/%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9"}),
    [](const testing::TestParamInfo<HrefCase>& param_info) { return param_info.param.name; });

struct RelativeCase {
  std::string name;
  std::string base;
  std::string input;
  std::optional<std::string> href;  // nullopt: failure
};

class RelativeToBase : public testing::TestWithParam<RelativeCase> {};

// What is taken from the base is copied out of its href: the scheme, the authority, the path
// and the query, each as far as the input leaves it.
TEST_P(RelativeToBase, GivesHrefOrFailure) {
  const RelativeCase& c = GetParam();
  const auto base = parse(c.base);
  ASSERT_TRUE(base.has_value()) << c.base;
  const auto url = parse(c.input, &*base);
  if (!c.href) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), *c.href);
  const auto again = parse(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), url->href());
  EXPECT_EQ(again->path(), url->path());
}

INSTANTIATE_TEST_SUITE_P(
    Bases, RelativeToBase,
    testing::Values(
        RelativeCase{"empty_keeps_query", "http://u:p@h:81/a/b?q#f", "", "http://u:p@h:81/a/b?q"},
        RelativeCase{"query_replaced", "http://u:p@h:81/a/b?q#f", "?x", "http://u:p@h:81/a/b?x"},
        RelativeCase{"fragment_keeps_query", "http://u:p@h:81/a/b?q#f", "#g",
                     "http://u:p@h:81/a/b?q#g"},
        RelativeCase{"segment_replaces_last", "http://u:p@h:81/a/b?q", "c", "http://u:p@h:81/a/c"},
        RelativeCase{"dot_dot_climbs", "http://u:p@h:81/a/b?q", "..", "http://u:p@h:81/"},
        RelativeCase{"absolute_path", "http://u:p@h:81/a/b", "/c", "http://u:p@h:81/c"},
        RelativeCase{"scheme_relative", "http://u:p@h:81/a/b", "//o/p", "http://o/p"},
        RelativeCase{"scheme_relative_backslashes", "http://h/a", "\\\\o\\p", "http://o/p"},
        RelativeCase{"same_scheme_is_relative", "http://h/a/b", "http:c", "http://h/a/c"},
        RelativeCase{"other_scheme_is_absolute", "http://h/a/b", "https:c", "https://c/"},
        RelativeCase{"file_absolute_path_keeps_drive", "file:///C:/dir/f?q", "/x", "file:///C:/x"},
        RelativeCase{"file_new_drive", "file:///C:/dir/f", "D|/y", "file:///D:/y"},
        RelativeCase{"file_dot_dot_stops_at_drive", "file:///C:/f", "../..", "file:///C:/"},
        RelativeCase{"file_query_replaced", "file:///C:/dir/f?q", "?z", "file:///C:/dir/f?z"},
        RelativeCase{"file_host_from_base", "file://srv/a/b", "c", "file://srv/a/c"},
        RelativeCase{"file_other_host", "file://srv/a", "//other/x", "file://other/x"},
        RelativeCase{"hostless_base_loses_dot_slash", "web+demo:/.//p/q", "../..", "web+demo:/"},
        RelativeCase{"hostless_base_keeps_dot_slash", "web+demo:/.//p/q", "r", "web+demo:/.//p/r"},
        RelativeCase{"hostless_gains_dot_slash", "web+demo:/a", "..//x", "web+demo:/.//x"},
        RelativeCase{"opaque_base_takes_fragment", "sc:x?q#f", "#g", "sc:x?q#g"},
        RelativeCase{"opaque_base_refuses_path", "sc:x", "y", std::nullopt}),
    [](const testing::TestParamInfo<RelativeCase>& param_info) { return param_info.param.name; });

// Large inputs must give the right answer; the benchmark and the fuzz target watch the cost.
TEST(ParseLarge, MegabytePathIsKept) {
  const std::string path(1 << 20, 'a');
  const auto url = parse("http://h/" + path);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path(), "/" + path);
}

TEST(ParseLarge, ManyDotDotSegmentsClimbToTheRoot) {
  std::string input = "http://h/";
  for (int i = 0; i < 100000; ++i) input += "a/";
  for (int i = 0; i < 100001; ++i) input += "../";
  input += "x";
  const auto url = parse(input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://h/x");
}

TEST(ParseLarge, ManyAtSignsBecomeTheUsername) {
  const auto url = parse("http://" + std::string(100000, '@') + "h/");
  ASSERT_TRUE(url.has_value());
  std::string expected;
  for (int i = 0; i < 99999; ++i) expected += "%40";
  EXPECT_EQ(url->username(), expected);
  EXPECT_EQ(url->host(), "h");
}

TEST(ParseLarge, ManyInternationalLabelsAreEachConverted) {
  std::string host, expected;
  for (int i = 0; i < 100000; ++i) {
    host += "\u00C9.";
    expected += "xn--9ca.";
  }
  const auto url = parse("http://" + host + "com/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host(), expected + "com");
}

TEST(ParseLarge, HugeInputsOfDelimitersGiveAnAnswer) {
  // Each of these once cost quadratic time in some parser; the answer itself is checked here.
  const std::string dots(1 << 20, '.');
  EXPECT_FALSE(parse("http://" + std::string(1 << 20, '[') + "/").has_value());
  EXPECT_EQ(parse("http://h/" + dots)->path(), "/" + dots);
  EXPECT_EQ(parse("http://a" + dots + "/")->host(), "a" + dots);
  EXPECT_FALSE(parse("http://1" + dots + "1/").has_value());  // ends in a number, not IPv4
  EXPECT_EQ(parse("http://h/?" + std::string(1 << 20, '"'))->query()->size(), 3U << 20);
  EXPECT_EQ(parse(std::string(1 << 20, 'a') + ":b")->scheme().size(), 1U << 20);
  EXPECT_FALSE(parse(std::string(1 << 20, 'a')).has_value());  // no scheme, no base
}

struct RecordCase {
  std::string input;
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  bool opaque_path;
};

class Record : public testing::TestWithParam<RecordCase> {};

// The record's own components tell apart what the URL API getters merge: a null and an empty
// query or fragment, a null and an empty host, the default port and no port.
TEST_P(Record, ComponentsAsParsed) {
  const RecordCase& c = GetParam();
  const auto url = parse(c.input);
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->username(), c.username);
  EXPECT_EQ(url->password(), c.password);
  EXPECT_EQ(url->host(), c.host);
  EXPECT_EQ(url->port(), c.port);
  EXPECT_EQ(url->path(), c.path);
  EXPECT_EQ(url->query(), c.query);
  EXPECT_EQ(url->fragment(), c.fragment);
  EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
}

INSTANTIATE_TEST_SUITE_P(
    Components, Record,
    testing::Values(
        RecordCase{"HTTPS://User:Pa%73s@EXAMPLE.com:443/a/./b/../c?q#f", "https", "User", "Pa%73s",
                   "example.com", std::nullopt, "/a/c", "q", "f", false},
        RecordCase{"http://h:8080", "http", "", "", "h", 8080, "/", std::nullopt, std::nullopt,
                   false},
        RecordCase{"http://h/?#", "http", "", "", "h", std::nullopt, "/", "", "", false},
        RecordCase{"file:///C|/x", "file", "", "", "", std::nullopt, "/C:/x", std::nullopt,
                   std::nullopt, false},
        RecordCase{"file://localhost/x", "file", "", "", "", std::nullopt, "/x", std::nullopt,
                   std::nullopt, false},
        RecordCase{"mailto:a@b.example?subject=x", "mailto", "", "", std::nullopt, std::nullopt,
                   "a@b.example", "subject=x", std::nullopt, true},
        RecordCase{"about:blank", "about", "", "", std::nullopt, std::nullopt, "blank",
                   std::nullopt, std::nullopt, true},
        RecordCase{"data:text/plain,hi#", "data", "", "", std::nullopt, std::nullopt,
                   "text/plain,hi", std::nullopt, "", true},
        // The "/." keeps "//x" from reading back as a host; the path itself has no dot.
        RecordCase{"web+demo:/.//not-a-host/", "web+demo", "", "", std::nullopt, std::nullopt,
                   "//not-a-host/", std::nullopt, std::nullopt, false},
        RecordCase{"foo://", "foo", "", "", "", std::nullopt, "", std::nullopt, std::nullopt,
                   false},
        RecordCase{"http://[::FFFF:127.0.0.1]:0/", "http", "", "", "[::ffff:7f00:1]", 0, "/",
                   std::nullopt, std::nullopt, false},
        RecordCase{"http://0x7f.1/", "http", "", "", "127.0.0.1", std::nullopt, "/", std::nullopt,
                   std::nullopt, false},
        RecordCase{"ws://h:80/", "ws", "", "", "h", std::nullopt, "/", std::nullopt, std::nullopt,
                   false},
        RecordCase{"wss://h:80/", "wss", "", "", "h", 80, "/", std::nullopt, std::nullopt, false}));

TEST(RelativeParse, BaseWithDotSlashPathKeepsItsShape) {
  const auto base = parse("web+demo:/.//p/q");
  ASSERT_TRUE(base.has_value());
  const auto url = parse("r", &*base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "web+demo:/.//p/r");
  EXPECT_EQ(url->path(), "//p/r");
}

TEST(RelativeParse, FragmentOnlyAgainstOpaquePathBase) {
  const auto base = parse("mailto:a@b?x#y");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(parse("#z", &*base)->href(), "mailto:a@b?x#z");
  EXPECT_FALSE(parse("z", &*base).has_value());
}

struct OriginCase {
  std::string a;
  std::string b;
  bool same;
};

class SameOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(SameOrigin, ComparesTuplesAndNeverOpaqueOnes) {
  const OriginCase& c = GetParam();
  const auto a = parse(c.a);
  const auto b = parse(c.b);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->origin() == b->origin(), c.same) << c.a << " vs " << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, SameOrigin,
    testing::Values(OriginCase{"https://A.example:443/x", "https://a.example/y?z", true},
                    OriginCase{"https://user:pw@a.example/", "https://a.example/", true},
                    OriginCase{"https://a.example/", "http://a.example/", false},
                    OriginCase{"https://a.example/", "https://a.example:8443/", false},
                    OriginCase{"https://a.example/", "https://b.a.example/", false},
                    OriginCase{"blob:https://a.example/1234", "https://a.example/", true},
                    OriginCase{"blob:ftp://a.example/1234", "ftp://a.example/", false},
                    // Opaque origins equal nothing, not even the same URL's origin.
                    OriginCase{"data:text/html,x", "data:text/html,x", false},
                    OriginCase{"file:///x", "file:///x", false},
                    OriginCase{"about:blank", "about:blank", false}));

TEST(Origin, SerialisesTuplesWithPortOnlyWhenNotDefault) {
  EXPECT_EQ(parse("https://a.example:443/")->origin().serialize(), "https://a.example");
  EXPECT_EQ(parse("https://a.example:444/")->origin().serialize(), "https://a.example:444");
  EXPECT_EQ(parse("http://[::1]/")->origin().serialize(), "http://[::1]");
  EXPECT_EQ(parse("data:,x")->origin().serialize(), "null");
  const auto origin = parse("http://h:81/")->origin();
  EXPECT_FALSE(origin.is_opaque());
  EXPECT_EQ(origin.scheme(), "http");
  EXPECT_EQ(origin.host(), "h");
  EXPECT_EQ(origin.port(), 81);
}

struct DomainCase {
  std::string input;
  std::optional<std::string> output;
};

class DomainToAscii : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainToAscii, MapsOrFails) {
  EXPECT_EQ(domain_to_ascii(GetParam().input), GetParam().output) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Domains, DomainToAscii,
    testing::Values(
        DomainCase{"Dornavik.EXAMPLE", "dornavik.example"},
        DomainCase{"fa\u00DF.de", "xn--fa-hia.de"},
        DomainCase{"\u1E9E.com", "xn--zca.com"},  // newer than ICU 72
        DomainCase{"\u10A0.com", "xn--rkj.com"},  // Georgian capital
        DomainCase{"a\u3164b.com", "ab.com"},     // now ignored
        DomainCase{"XN--A.com", "xn--a.com"},     // ASCII stays as it is
        // Ideographs newer than ICU 72, also next to the ideograph that stands in
        // for them while ICU checks the domain.
        DomainCase{"\U0002EBF0.com", "xn--8g0n.com"},
        DomainCase{"A\U000323B0\u00C9.com", "xn--a-bga64672d.com"},
        DomainCase{"\U00031350\U0002EBF0", "xn--8g0n898c"},
        // Once one label is right-to-left, every label must pass the Bidi rule.
        DomainCase{"0a.\u05D0", std::nullopt}, DomainCase{"a0.\u05D0", "a0.xn--4db"},
        DomainCase{"\u05D0.a-", std::nullopt}, DomainCase{"\u05D0\u05D1.abc", "xn--4dbc.abc"},
        DomainCase{"abc.\u05D0a", std::nullopt}, DomainCase{"\u0661.abc", std::nullopt},
        DomainCase{"\u00E9.xn--4db.0a", std::nullopt},  // right-to-left once decoded
        DomainCase{"\u00E9.xn--4db", "xn--9ca.xn--4db"}, DomainCase{"\u05D0..a", "xn--4db..a"},
        DomainCase{"A\u3002\u05D0", "a.xn--4db"},  // U+3002 is a label dot
        DomainCase{"\u05D01.a", "xn--1-zhc.a"},
        // A Punycode label must not decode to another "xn--" label.
        DomainCase{"\u00E9.xn--xn---yna", std::nullopt},
        DomainCase{"\u00E9.xn--a-sfa", "xn--9ca.xn--a-sfa"},
        DomainCase{"xn--a.\u00DF", std::nullopt},                          // bad Punycode via IDNA
        DomainCase{"", std::nullopt}, DomainCase{"\u00AD", std::nullopt},  // maps to nothing
        DomainCase{"a b", std::nullopt}, DomainCase{"a%41", std::nullopt},
        DomainCase{"\u2474.com", "(1).com"},     // "(" and ")" are allowed
        DomainCase{"\u2100.com", std::nullopt},  // maps to "a/c"
        DomainCase{"\xEF\xBF\xBD.com", std::nullopt}));

}  // namespace
