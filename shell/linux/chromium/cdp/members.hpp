// Reading the members of a message of the browser, which is read, never trusted to have a shape:
// a member of another type counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp {

// Empty when absent.
std::string string_member(const nlohmann::json& object, std::string_view key);
// False when absent.
bool bool_member(const nlohmann::json& object, std::string_view key);
// Null when absent or not an object.
const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> integer_member(const nlohmann::json& object, std::string_view key);
// A string member the message cannot do without: absent or empty is an error naming it.
Result<std::string> required_string(const nlohmann::json& object, std::string_view key);

}  // namespace dornavik::shell::chromium::cdp
