// ASCII case mapping (https://infra.spec.whatwg.org/#ascii-lowercase), for the parser and for the
// layers above it that compare names without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::url {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace dornavik::url
