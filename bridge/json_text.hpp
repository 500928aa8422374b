// JSON reading and writing for texts that come from the page: never throws, never produces
// invalid UTF-8.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dornavik::bridge {

// Arrays and objects inside each other deeper than this are refused before the value is built:
// the page chooses the text, and a deep value costs recursion wherever it is later walked.
inline constexpr std::size_t kJsonDepthLimit = 128;
// The reader's error message quotes the text it stopped at; longer quotes are cut, so a page
// cannot have its own megabytes echoed back to it.
inline constexpr std::size_t kJsonErrorLimit = 256;

// The value, or the reader's error message (at most kJsonErrorLimit bytes and an ellipsis), or
// kJsonTooDeep.
std::expected<nlohmann::json, std::string> read_json(std::string_view text);
inline constexpr std::string_view kJsonTooDeep = "JSON nested deeper than 128 levels";

// Compact serialisation; invalid UTF-8 in strings becomes U+FFFD rather than an error.
std::string write_json(const nlohmann::json& value);

// A JSON string literal for `text` (quotes included), invalid UTF-8 replaced.
std::string json_string_literal(std::string_view text);

}  // namespace dornavik::bridge
