// Special schemes and their default ports (https://url.spec.whatwg.org/#special-scheme).
#pragma once

#include <cstddef>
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

inline constexpr std::size_t kFileScheme = 1;  // index of "file" above

// Looked up on every parse, so the length and a first letter pick the one row to compare.
inline const SpecialScheme* find_special_scheme(std::string_view scheme) {
  const SpecialScheme* candidate = nullptr;
  switch (scheme.size()) {
    case 2:
      candidate = &kSpecialSchemes[4];
      break;
    case 3:
      candidate = scheme[0] == 'f' ? &kSpecialSchemes[0] : &kSpecialSchemes[5];
      break;
    case 4:
      candidate = scheme[0] == 'f' ? &kSpecialSchemes[kFileScheme] : &kSpecialSchemes[2];
      break;
    case 5:
      candidate = &kSpecialSchemes[3];
      break;
    default:
      return nullptr;
  }
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (candidate->name[i] != scheme[i]) return nullptr;
  }
  return candidate;
}

inline bool is_special_scheme(std::string_view scheme) {
  return find_special_scheme(scheme) != nullptr;
}

inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* s = find_special_scheme(scheme);
  return s != nullptr ? s->default_port : std::nullopt;
}

}  // namespace dornavik::url::detail
