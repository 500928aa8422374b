/*
 * Compares parse_message, which can lift strings out of a text before parsing it, with the plain
 * nlohmann parser. A table of valid and broken texts goes through both at several lifting
 * thresholds, and the results must agree. A last test sends one large message through with the
 * default threshold.
 */
#include "shell/linux/chromium/message_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dornavik::shell::chromium {
namespace {

using nlohmann::json;

struct TextCase {
  std::string name;
  std::string text;
};

// GoogleTest finds this by argument lookup and prints the case name in a failure, not the raw
// text, which may hold invalid UTF-8.
void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

class MessageJson : public ::testing::TestWithParam<TextCase> {};

// With every string lifted out, the reader gives exactly what the plain JSON reader gives, and
// refuses what it refuses.
TEST_P(MessageJson, ReadsAsThePlainReaderDoes) {
  const auto& c = GetParam();
  // With exceptions switched off, a broken text gives a discarded value that can be compared.
  auto plain = json::parse(c.text, nullptr, false);
  // The low thresholds bring the short strings of the table into play; "bcd", for one, is exactly
  // 3 long.
  for (std::size_t lift_from : {std::size_t{0}, std::size_t{1}, std::size_t{3}, kLiftStringsFrom}) {
    auto lifted = parse_message(c.text, lift_from);
    ASSERT_EQ(lifted.is_discarded(), plain.is_discarded()) << "lifting from " << lift_from;
    if (!plain.is_discarded()) {
      EXPECT_EQ(lifted, plain) << "lifting from " << lift_from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageJson,
    ::testing::Values(
        TextCase{"keys_and_values", R"({"method":"Fetch.requestPaused","params":{"a":"bcd"}})"},
        TextCase{"empty_strings", R"({"":"","x":["",""]})"},
        TextCase{"escapes_stay_with_the_lexer",
                 R"({"a":"quote \" backslash \\ tab \t unicode \u00e9 \ud83d\ude00","b":"plain"})"},
        TextCase{"utf8_stays_with_the_lexer", "{\"a\":\"caf\xc3\xa9 longer text\"}"},
        TextCase{"a_string_ending_in_a_backslash", R"(["abc\\","def"])"},
        TextCase{"numbers_and_literals", R"([1,-2,3.5e2,true,false,null,"s",{"k":[]}])"},
        TextCase{"a_bare_string", R"("just a string")"},
        TextCase{"whitespace_around", " \n {\"a\" : \"b\" } \t"},
        TextCase{"unterminated_string", R"({"a":"bcd)"},
        TextCase{"unterminated_object", R"({"a":"bcd")"},
        TextCase{"a_control_character_in_a_string",
                 "{\"a\":\"b\x01"
                 "c\"}"},
        TextCase{"invalid_utf8_in_a_string",
                 "{\"a\":\"b\xff"
                 "c\"}"},
        TextCase{"a_key_without_a_value", R"({"a":"b","c"})"},
        TextCase{"text_after_the_value", R"({"a":"b"} "c")"},
        TextCase{"a_lifted_key_must_still_be_a_key", R"({"a" "b"})"},
        TextCase{"not_json", "not json"}, TextCase{"empty", ""}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(MessageJson, PutsALargeBodyBackWhole) {
  // The body serves both as a value and as a header's key, so both places must get it back. The
  // single '+' makes a shifted copy of the same length unequal.
  std::string body(300'000, 'A');
  body[1000] = '+';
  json message = {{"method", "Fetch.requestPaused"},
                  {"params", {{"request", {{"postData", body}, {"headers", {{body, "x"}}}}}}}};
  auto read = parse_message(message.dump());
  ASSERT_FALSE(read.is_discarded());
  EXPECT_EQ(read, message);
}

}  // namespace
}  // namespace dornavik::shell::chromium
