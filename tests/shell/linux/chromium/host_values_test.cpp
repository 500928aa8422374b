// The small value conversions of the Chromium host.
#include <gtest/gtest.h>

#include "tests/support/case_names.hpp"

#include "shell/linux/chromium/base64.hpp"
#include "shell/linux/chromium/window_features.hpp"

namespace dornavik::shell::chromium {
namespace {

// The bytes are kept in a std::string, which may hold zeros. The vector that starts with one
// passes its length, 3, because a plain literal would end at once.
struct Base64Case {
  std::string bytes;
  std::string text;
};

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, EncodesAndDecodes) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  EXPECT_EQ(base64_encode(bytes), c.text);
  auto decoded = base64_decode(c.text);
  // Empty text must decode to an empty list, not to a failure, so presence is checked apart from
  // content.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, bytes);
}

// RFC 4648's test vectors, and bytes that are not text.
INSTANTIATE_TEST_SUITE_P(Vectors, Base64,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                           Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                           Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="},
                                           Base64Case{"foobar", "Zm9vYmFy"},
                                           Base64Case{std::string("\x00\xff\xfe", 3), "AP/+"}),
                         [](const auto& test_case) {
                           return test_support::case_name(test_case.index, test_case.param.text);
                         });

TEST(Base64, RefusesWhatIsNotBase64) {
  // In order: one padding sign short, a lone letter with only 6 bits, a character outside the
  // alphabet, padding in front, text after the padding, and a trailing line break.
  for (const char* text : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zm9v\n"}) {
    EXPECT_FALSE(base64_decode(text).has_value()) << text;
  }
}

// Names match in any case, as TOP shows, and innerHeight counts as the height. The unreadable
// screenX=oops leaves the 10 from left=10 in place.
TEST(WindowFeatures, ReadsPositionAndSizeAndIgnoresTheRest) {
  auto features = parse_window_features({"left=10", "TOP=20.5", "width=300", "innerHeight=200",
                                         "resizable", "menubar=yes", "screenX=oops"});
  EXPECT_EQ(features.x, 10.0);
  EXPECT_EQ(features.y, 20.5);
  EXPECT_EQ(features.width, 300.0);
  EXPECT_EQ(features.height, 200.0);
  // Features without a position or size leave all four fields unset, which differs from zero.
  auto none = parse_window_features({"noopener"});
  EXPECT_FALSE(none.x || none.y || none.width || none.height);
}

}  // namespace
}  // namespace dornavik::shell::chromium
