#include "bridge/script_call.hpp"

#include <gtest/gtest.h>

namespace dornavik::bridge {
namespace {

const std::string kCall = "window.__VELQO_INTERNALS__.runCallback(";

// A JSON text of exactly `size` bytes: an object or array with one long string inside.
std::string json_of_size(char open, std::size_t size) {
  if (open == '{') return "{\"k\":\"" + std::string(size - 8, 'x') + "\"}";
  return "[\"" + std::string(size - 4, 'x') + "\"]";
}

TEST(AnswerScript, WrapsOnlyObjectsAndArraysLongerThan10240Bytes) {
  struct Case {
    std::string json;
    bool wrapped;
  };
  const Case cases[] = {
      {json_of_size('{', 10240), false},
      {json_of_size('{', 10241), true},
      {json_of_size('[', 10240), false},
      {json_of_size('[', 10241), true},
      {"\"" + std::string(20000, 's') + "\"", false},  // a JSON string stays plain
      {std::string(20000, '1'), false},
      {"null", false},
  };
  for (const auto& c : cases) {
    const std::string script = answer_script(7, c.json);
    if (c.wrapped) {
      EXPECT_EQ(script, kCall + "7, JSON.parse('" + c.json + "'))") << c.json.size();
    } else {
      EXPECT_EQ(script, kCall + "7, " + c.json + ")") << c.json.size();
    }
  }
}

TEST(AnswerScript, EscapesWhatWouldEndTheQuotedLiteral) {
  // JSON allows line breaks between tokens; unescaped they would end the single-quoted literal.
  const std::string json =
      "{\"a\":\"it's \\\"q\\\" \\\\ done\",\r\n\"b\":1}" + std::string(10240, ' ');
  const std::string script = answer_script(4294967295u, json);
  const std::string expected_inner =
      "{\"a\":\"it\\'s \\\\\"q\\\\\" \\\\\\\\ done\",\\r\\n\"b\":1}" + std::string(10240, ' ');
  EXPECT_EQ(script, kCall + "4294967295, JSON.parse('" + expected_inner + "'))");
}

TEST(AnswerScript, FallsBackToPlainJsonWhenTheWrappedFormReachesTheLimit) {
  const std::string json = json_of_size('{', 10241);
  // "JSON.parse('" + text + "')" is 14 characters longer than the text.
  EXPECT_EQ(answer_script(1, json, json.size() + 14), kCall + "1, " + json + ")");
  EXPECT_EQ(answer_script(1, json, json.size() + 15), kCall + "1, JSON.parse('" + json + "'))");
  // Escapes count towards the length.
  const std::string quoted = "['" + std::string(10240, 'x') + "']";
  EXPECT_EQ(answer_script(1, quoted, quoted.size() + 16), kCall + "1, " + quoted + ")");
}

TEST(BytesAsJsonArray, WritesDecimalNumbers) {
  EXPECT_EQ(bytes_as_json_array({}), "[]");
  const std::uint8_t bytes[] = {0, 9, 10, 255};
  EXPECT_EQ(bytes_as_json_array(bytes), "[0,9,10,255]");
}

}  // namespace
}  // namespace dornavik::bridge
