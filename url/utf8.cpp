#include "url/utf8.hpp"

#include <cstddef>

namespace dornavik::url::detail {
namespace {

// Length of the well-formed sequence starting at `i`, or the length of the maximal ill-formed
// prefix negated (at least 1), following the Unicode "substitution of maximal subparts" rule
// that the WHATWG Encoding Standard's UTF-8 decoder implements.
std::ptrdiff_t sequence_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // U+D800..U+DFFF are not scalar values
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return -1;
  }
  std::size_t seen = 0;
  while (seen < needed) {
    const std::size_t k = i + 1 + seen;
    if (k >= s.size()) return -static_cast<std::ptrdiff_t>(1 + seen);
    const unsigned char b = byte(k);
    if (b < lower || b > upper) return -static_cast<std::ptrdiff_t>(1 + seen);
    lower = 0x80;
    upper = 0xBF;
    ++seen;
  }
  return static_cast<std::ptrdiff_t>(1 + needed);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::ptrdiff_t n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::ptrdiff_t n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace dornavik::url::detail
