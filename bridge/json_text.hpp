// JSON reading and writing for texts that come from the page: never throws, never produces
// invalid UTF-8.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dornavik::bridge {

// The value, or the reader's error message.
std::expected<nlohmann::json, std::string> read_json(std::string_view text);

// Compact serialisation; invalid UTF-8 in strings becomes U+FFFD rather than an error.
std::string write_json(const nlohmann::json& value);

// A JSON string literal for `text` (quotes included), invalid UTF-8 replaced.
std::string json_string_literal(std::string_view text);

}  // namespace dornavik::bridge
