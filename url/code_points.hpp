// Code point classes the URL Standard names (https://url.spec.whatwg.org/#code-points). The
// parser works on UTF-8 bytes: every delimiter it looks for is ASCII, and every non-ASCII code
// point is percent-encoded or handed to IDNA whole, so a byte-level test is exact once the input
// is known to be valid UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url/ascii.hpp"

namespace dornavik::url::detail {

// https://infra.spec.whatwg.org/#ascii-digit and its neighbours.
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_upper_alpha(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower_alpha(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_ascii_alpha(char c) {
  return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c);
}
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}
// C0 control or space: what the parser trims from both ends of its input.
constexpr bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
using url::ascii_lower;
constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One bit a class, so that the parser's loops test everything they stop at with one lookup in
// a 128-entry table. Non-ASCII bytes are in every percent-encode set and in no other class.
using Classes = std::uint32_t;

// The percent-encode sets (https://url.spec.whatwg.org/#percent-encoded-bytes).
inline constexpr Classes kC0ControlSet = 1U << 0;
inline constexpr Classes kFragmentSet = 1U << 1;
inline constexpr Classes kQuerySet = 1U << 2;
inline constexpr Classes kSpecialQuerySet = 1U << 3;
inline constexpr Classes kPathSet = 1U << 4;
inline constexpr Classes kUserinfoSet = 1U << 5;
inline constexpr Classes kComponentSet = 1U << 6;
// https://url.spec.whatwg.org/#forbidden-host-code-point and #forbidden-domain-code-point.
inline constexpr Classes kForbiddenHost = 1U << 7;
inline constexpr Classes kForbiddenDomain = 1U << 8;
// What the scheme state takes after the first letter: ASCII alphanumeric, "+", "-" and ".".
inline constexpr Classes kSchemeCodePoint = 1U << 9;
inline constexpr Classes kUpperAlpha = 1U << 10;
// Ends of a path segment, a query and an authority ("\" ends them only in special URLs).
inline constexpr Classes kSlash = 1U << 11;
inline constexpr Classes kBackslash = 1U << 12;
inline constexpr Classes kQuestionMark = 1U << 13;
inline constexpr Classes kNumberSign = 1U << 14;
// What else the authority and host states stop at.
inline constexpr Classes kCommercialAt = 1U << 15;
inline constexpr Classes kColon = 1U << 16;
inline constexpr Classes kSquareBracket = 1U << 17;
// Only ever on bytes from U+0080 up, which the table does not hold.
inline constexpr Classes kNonAscii = 1U << 18;

inline constexpr std::array<Classes, 128> kClasses = [] {
  std::array<Classes, 128> table{};
  const auto add = [&table](std::string_view chars, Classes bits) {
    for (const char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  // Each set is the one it is built from plus a few code points, as the standard builds them.
  const Classes from_c0 = kC0ControlSet | kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet |
                          kUserinfoSet | kComponentSet;
  const Classes from_query = kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet | kComponentSet;
  for (unsigned c = 0; c <= 0x1F; ++c) table[c] |= from_c0 | kForbiddenDomain;
  table[0x7F] |= from_c0 | kForbiddenDomain;
  add(" \"<>`", kFragmentSet);
  add(" \"#<>", from_query);
  add("'", kSpecialQuerySet);
  add("?^`{}", kPathSet | kUserinfoSet | kComponentSet);
  add("/:;=@[\\]^|", kUserinfoSet | kComponentSet);
  add("$%&+,", kComponentSet);
  add(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17), kForbiddenHost | kForbiddenDomain);
  add("%", kForbiddenDomain);
  for (unsigned c = 0; c < 128; ++c) {
    if (is_ascii_alphanumeric(static_cast<char>(c))) table[c] |= kSchemeCodePoint;
    if (is_ascii_upper_alpha(static_cast<char>(c))) table[c] |= kUpperAlpha;
  }
  add("+-.", kSchemeCodePoint);
  add("/", kSlash);
  add("\\", kBackslash);
  add("?", kQuestionMark);
  add("#", kNumberSign);
  add("@", kCommercialAt);
  add(":", kColon);
  add("[]", kSquareBracket);
  return table;
}();

// The classes of a byte; a non-ASCII byte is in every percent-encode set and nothing else.
constexpr Classes classes_of(unsigned char b) {
  constexpr Classes kEveryEncodeSet = kC0ControlSet | kFragmentSet | kQuerySet | kSpecialQuerySet |
                                      kPathSet | kUserinfoSet | kComponentSet | kNonAscii;
  return b < 0x80 ? kClasses[b] : kEveryEncodeSet;
}

// The index of the first byte from `i` on that has one of `classes` (`n` if none has). Four
// bytes are tested at once while they are ASCII and plain, which most of any address is.
inline std::size_t skip_plain(const unsigned char* s, std::size_t i, std::size_t n,
                              Classes classes) {
  for (; i + 4 <= n; i += 4) {
    const unsigned b0 = s[i], b1 = s[i + 1], b2 = s[i + 2], b3 = s[i + 3];
    if (((b0 | b1 | b2 | b3) & 0x80U) != 0) break;
    if (((kClasses[b0] | kClasses[b1] | kClasses[b2] | kClasses[b3]) & classes) != 0) break;
  }
  while (i < n && (classes_of(s[i]) & classes) == 0) ++i;
  return i;
}

}  // namespace dornavik::url::detail
