// Special schemes and their default ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dornavik::url::detail {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

inline constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

inline const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

inline bool is_special_scheme(std::string_view scheme) {
  return find_special_scheme(scheme) != nullptr;
}

inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* s = find_special_scheme(scheme);
  return s != nullptr ? s->default_port : std::nullopt;
}

}  // namespace dornavik::url::detail
