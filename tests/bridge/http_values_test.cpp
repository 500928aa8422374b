#include "bridge/http_values.hpp"

#include <gtest/gtest.h>

#include "bridge/invoke.hpp"

namespace dornavik::bridge {
namespace {

TEST(ParseU32Decimal, ReadsDecimalIdsAndRefusesEverythingElse) {
  struct Case {
    std::string_view text;
    SignRule sign;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0", SignRule::digits_only, 0u},
      {"42", SignRule::digits_only, 42u},
      {"007", SignRule::digits_only, 7u},
      {"4294967295", SignRule::digits_only, 4294967295u},
      {"4294967296", SignRule::digits_only, std::nullopt},
      {"99999999999999999999999", SignRule::digits_only, std::nullopt},
      {"", SignRule::digits_only, std::nullopt},
      {"-1", SignRule::digits_only, std::nullopt},
      {"+1", SignRule::digits_only, std::nullopt},
      {" 1", SignRule::digits_only, std::nullopt},
      {"1 ", SignRule::digits_only, std::nullopt},
      {"1e3", SignRule::digits_only, std::nullopt},
      {"0x10", SignRule::digits_only, std::nullopt},
      {"\xD9\xA3", SignRule::digits_only, std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"+1", SignRule::optional_plus, 1u},
      {"+4294967295", SignRule::optional_plus, 4294967295u},
      {"+", SignRule::optional_plus, std::nullopt},
      {"++1", SignRule::optional_plus, std::nullopt},
      {"-1", SignRule::optional_plus, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_u32_decimal(c.text, c.sign), c.expected) << "'" << c.text << "'";
  }
}

TEST(HeaderTexts, SortValuesAndNames) {
  EXPECT_TRUE(is_visible_ascii("abc ~\t!"));
  EXPECT_TRUE(is_visible_ascii(""));
  for (std::string_view bad : {std::string_view("a\x7F"), std::string_view("\x1F"),
                               std::string_view("caf\xC3\xA9"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(is_visible_ascii(bad)) << bad;
  }
  EXPECT_TRUE(is_header_value("caf\xC3\xA9 \t"));  // obs-text is valid on the wire
  for (std::string_view bad :
       {std::string_view("a\r\nb"), std::string_view("\x7F"), std::string_view("\0", 1)}) {
    EXPECT_FALSE(is_header_value(bad));
  }
  EXPECT_TRUE(is_header_name("Velqo-Channel-Id"));
  EXPECT_TRUE(is_header_name("x!#$%&'*+.^_`|~"));
  for (std::string_view bad : {"", "a b", "a:b", "caf\xC3\xA9", "a\"b", "(a)"}) {
    EXPECT_FALSE(is_header_name(bad)) << bad;
  }
}

TEST(HeaderMap, LooksNamesUpWithoutCaseAndSetReplacesEverySameNamedHeader) {
  HeaderMap headers;
  headers.append("Origin", "https://a.example");
  headers.append("x-one", "1");
  headers.append("X-ONE", "2");
  EXPECT_EQ(headers.get("origin"), "https://a.example");
  EXPECT_EQ(headers.get("X-One"), "1");
  EXPECT_FALSE(headers.get("Origin "));
  headers.set("X-One", "3");
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.get("x-one"), "3");
  // The replacement goes last, after the untouched header.
  EXPECT_EQ(std::prev(headers.end())->first, "X-One");
}

}  // namespace
}  // namespace dornavik::bridge
