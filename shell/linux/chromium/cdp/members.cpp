#include "shell/linux/chromium/cdp/members.hpp"

#include <limits>

namespace dornavik::shell::chromium::cdp {

using nlohmann::json;

namespace {

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

}  // namespace

std::string string_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool bool_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

const json* object_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

std::optional<std::int64_t> integer_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  // An unsigned number past the signed range is no id the browser gives out.
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  return std::nullopt;
}

Result<std::string> required_string(const json& object, std::string_view key) {
  std::string value = string_member(object, key);
  if (value.empty()) {
    return std::unexpected(CdpError{"the browser's message has no " + std::string(key)});
  }
  return value;
}

}  // namespace dornavik::shell::chromium::cdp
