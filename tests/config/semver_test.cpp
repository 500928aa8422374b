#include "config/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dornavik::config {
namespace {

struct ValidCase {
  const char* text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

const ValidCase kValid[] = {
    {"1.0.0", 1, 0, 0, {}, {}},
    {"0.0.0", 0, 0, 0, {}, {}},
    {"10.20.30", 10, 20, 30, {}, {}},
    {"1.1.2-prerelease+meta", 1, 1, 2, {"prerelease"}, {"meta"}},
    {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
    {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
    {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
    {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
    {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
    {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
    {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},  // build identifiers keep leading zeros
    {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
    {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
    {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
    {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
     1,
     2,
     3,
     {"---RC-SNAPSHOT", "12", "9", "1--", "12"},
     {"788"}},
    {"18446744073709551615.0.0", 18446744073709551615ULL, 0, 0, {}, {}},
};

TEST(SemVer, ParsesValidTexts) {
  for (const auto& c : kValid) {
    SCOPED_TRACE(c.text);
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(to_string(*v), c.text);
  }
}

struct InvalidCase {
  const char* text;
  ErrorKind error;
};

const InvalidCase kInvalid[] = {
    {"", ErrorKind::version_missing_part},
    {"1", ErrorKind::version_missing_part},
    {"1.2", ErrorKind::version_missing_part},
    {"1..3", ErrorKind::version_missing_part},
    {".1.2", ErrorKind::version_missing_part},
    {"1.2.", ErrorKind::version_missing_part},
    {"1.2.3.4", ErrorKind::version_extra_part},
    {"01.1.1", ErrorKind::version_leading_zero},
    {"1.01.1", ErrorKind::version_leading_zero},
    {"1.1.01", ErrorKind::version_leading_zero},
    {"1.2.3-0123", ErrorKind::version_leading_zero},
    {"1.2.3-0123.0123", ErrorKind::version_leading_zero},
    {"1.2.3-a.00", ErrorKind::version_leading_zero},
    {"v1.2.3", ErrorKind::version_not_a_number},
    {"1.2.3 ", ErrorKind::version_not_a_number},
    {" 1.2.3", ErrorKind::version_not_a_number},
    {"1.2.x", ErrorKind::version_not_a_number},
    {"+1.2.3", ErrorKind::version_missing_part},
    {"-1.2.3", ErrorKind::version_missing_part},
    {"18446744073709551616.0.0", ErrorKind::version_overflow},
    {"1.99999999999999999999.0", ErrorKind::version_overflow},
    {"1.2.3-", ErrorKind::version_empty_identifier},
    {"1.2.3+", ErrorKind::version_empty_identifier},
    {"1.2.3-+meta", ErrorKind::version_empty_identifier},
    {"1.2.3-alpha..1", ErrorKind::version_empty_identifier},
    {"1.2.3-alpha.", ErrorKind::version_empty_identifier},
    {"1.2.3+meta..x", ErrorKind::version_empty_identifier},
    {"1.2.3-alpha+beta+gamma", ErrorKind::version_invalid_character},
    {"1.2.3-al_pha", ErrorKind::version_invalid_character},
    {"1.2.3+b\xc3\xbc", ErrorKind::version_invalid_character},
};

TEST(SemVer, RefusesInvalidTexts) {
  for (const auto& c : kInvalid) {
    SCOPED_TRACE(c.text);
    auto v = parse_semver(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, c.error);
    EXPECT_EQ(v.error().subject, c.text);
  }
}

TEST(SemVer, EmbeddedNulIsNotAnIdentifierCharacter) {
  using namespace std::string_view_literals;
  auto v = parse_semver("1.2.3-a\0b"sv);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().kind, ErrorKind::version_invalid_character);
}

}  // namespace
}  // namespace dornavik::config
