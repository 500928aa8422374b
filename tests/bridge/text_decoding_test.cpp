/*
 * Runs fixed tables through the lossy UTF-8 decoder, the percent decoder and the media type
 * parser, and compares whole results. The two decoders have no way to refuse: bad bytes come back
 * as U+FFFD, and a stray percent sign comes back unchanged. The parser can refuse, which its table
 * marks with nullopt. The rows do not depend on each other, and a failing row prints its input.
 */
#include "bridge/text_decoding.hpp"

#include <gtest/gtest.h>

#include "bridge/media_type.hpp"

namespace dornavik::bridge {
namespace {

// One replacement mark stands for the longest run that could still have begun a valid character.
// E2 82 is such a run, so it gives one mark. In ED A0 80 the byte A0 cannot follow ED, so each of
// the three bytes gives its own.
TEST(Utf8DecodeLossy, ReplacesEachMaximalInvalidSequenceOnce) {
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"ş\xE2\x82\xAC\xF0\x9F\x98\x80", "ş\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xFF", "\uFFFD"},
      {"a\x80z", "a\uFFFDz"},
      {"\xC3", "\uFFFD"},                      // truncated at the end
      {"\xE2\x82", "\uFFFD"},                  // one error for the whole truncated sequence
      {"\xE2\x82z", "\uFFFDz"},                // the breaking byte is read again
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong lead bytes are never valid
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF0\x9F\x98", "\uFFFD"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_decode_lossy(c.bytes), c.expected) << c.bytes;
}

// Triplets become bytes first and UTF-8 is decoded over the result, which is why %C5%9F joins into
// one letter while %C5 alone gives U+FFFD. In "%%41" the first percent sign is not followed by two
// hex digits, so it stays, and reading goes on at the second, giving "%A".
TEST(PercentDecode, DecodesTripletsAndKeepsStrayPercentSigns) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"plugin:__VELQO_CHANNEL__%7cfetch", "plugin:__VELQO_CHANNEL__|fetch"},
      {"%", "%"},
      {"%4", "%4"},
      {"a%zz", "a%zz"},
      {"%%41", "%A"},
      {"%C5%9F", "ş"},
      {"%FF", "\uFFFD"},
      {"%C5", "\uFFFD"},
      {"%00x", std::string_view("\0x", 2)},
      {"\xFF%41", "\uFFFDA"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_utf8_lossy(c.text), c.expected) << c.text;
}

// Blanks are dropped around the type/subtype pair but refused inside it: " application/json
// ;charset=utf-8" parses, "application /json" does not.
TEST(MediaType, ParsesTypeAndSubtypeTokensAndIgnoresParameters) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> essence;
  };
  const Case cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON", "application/json"},
      {" application/json ;charset=utf-8", "application/json"},
      {"application/json;", "application/json"},
      {"application/json; charset", "application/json"},
      {"\tapplication/octet-stream\t", "application/octet-stream"},
      {"text/plain;a=\"b;c\"", "text/plain"},
      {"application/json ", "application/json"},
      {"", std::nullopt},
      {"json", std::nullopt},
      {"/json", std::nullopt},
      {"application/", std::nullopt},
      {"application/ ;x=y", std::nullopt},
      {"appli cation/json", std::nullopt},
      {"application /json", std::nullopt},
      {"application/js on", std::nullopt},
      {"application/json/x", std::nullopt},
      {"a(b)/c", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_media_type(c.text);
    if (!c.essence) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      // Fatal, so that essence() is not called through an empty result; it also ends the loop,
      // leaving later rows unchecked.
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->essence(), *c.essence) << c.text;
    }
  }
}

}  // namespace
}  // namespace dornavik::bridge
