#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/code_points.hpp"
#include "url/host.hpp"

namespace dornavik::url::detail {
namespace {

// Values above this are all the same to the callers: too big for any part of an address.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// https://url.spec.whatwg.org/#ipv4-number-parser: decimal, "0x" hexadecimal or "0" octal; nullopt
// for failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;  // "0x" alone is zero
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16) {
      const int h = hex_value(c);
      if (h < 0) return std::nullopt;
      digit = static_cast<unsigned>(h);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
      if (digit >= radix) return std::nullopt;
    }
    // Keep scanning after the value saturates: a bad digit later still means failure.
    value = value >= kSaturated ? kSaturated : value * radix + digit;
  }
  return value;
}

}  // namespace

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // Only the last (non-empty) label matters, so find it without splitting the whole domain.
  std::string_view last = input;
  if (!last.empty() && last.back() == '.') {
    if (last.size() == 1) return false;  // a lone "." is the one-part case: [""]
    last.remove_suffix(1);
  }
  // A number ends in a digit, a hex digit or the "x" of a bare "0x"; most names end otherwise.
  if (last.empty()) return false;
  if (const char end = last.back(); !is_ascii_hex_digit(end) && end != 'x' && end != 'X') {
    return false;
  }
  if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) {
    last = last.substr(dot + 1);
  }
  if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // A last empty part (a trailing ".") is dropped; then there are at most four parts.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::uint64_t numbers[4] = {};
  std::size_t count = 0;
  for (std::size_t begin = 0;;) {
    if (count == 4) return std::nullopt;
    const std::size_t dot = input.find('.', begin);
    const auto n = parse_ipv4_number(input.substr(begin, dot - begin));
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills every byte the earlier parts left: "127.1" is 127.0.0.1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (address >> shift) & 0xFF;
    if (byte >= 100) out += static_cast<char>('0' + byte / 100);
    if (byte >= 10) out += static_cast<char>('0' + byte / 10 % 10);
    out += static_cast<char>('0' + byte % 10);
    if (shift != 0) out += '.';
  }
}

}  // namespace dornavik::url::detail
