#include "url/punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace dornavik::url::detail {
namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint64_t kMaxDelta = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt(std::uint64_t delta, std::uint64_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return static_cast<std::uint32_t>(k + (kBase - kTMin + 1) * delta / (delta + kSkew));
}

std::uint64_t threshold(std::uint64_t k, std::uint32_t bias) {
  return k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
}

char digit(std::uint64_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// The value of a Punycode digit (either case), or kBase for anything else.
std::uint32_t digit_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return kBase;
}

}  // namespace

bool punycode_encode(std::u32string_view label, std::string& out) {
  std::uint64_t basic = 0;
  for (char32_t c : label) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++basic;
    }
  }
  std::uint64_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint64_t n = kInitialN, delta = 0;
  std::uint32_t bias = kInitialBias;
  while (handled < label.size()) {
    std::uint64_t m = std::numeric_limits<std::uint64_t>::max();
    for (char32_t c : label) {
      if (c >= n) m = std::min<std::uint64_t>(m, c);
    }
    delta += (m - n) * (handled + 1);
    if (delta > kMaxDelta) return false;
    n = m;
    for (char32_t c : label) {
      if (c < n && ++delta > kMaxDelta) return false;
      if (c != n) continue;
      std::uint64_t q = delta;
      for (std::uint64_t k = kBase;; k += kBase) {
        const std::uint64_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return true;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
  // Everything before the last delimiter is copied as it is.
  const std::size_t delimiter = encoded.rfind('-');
  std::u32string out;
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (char c : encoded.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out.push_back(static_cast<char32_t>(c));
    }
    in = delimiter + 1;
  }
  std::uint64_t n = kInitialN, i = 0;
  std::uint32_t bias = kInitialBias;
  while (in < encoded.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (in == encoded.size()) return std::nullopt;
      const std::uint32_t d = digit_value(encoded[in++]);
      if (d >= kBase) return std::nullopt;
      i += d * w;
      if (i > kMaxDelta) return std::nullopt;
      const std::uint64_t t = threshold(k, bias);
      if (d < t) break;
      w *= kBase - t;
      if (w > kMaxDelta) return std::nullopt;
    }
    const std::uint64_t length = out.size() + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

}  // namespace dornavik::url::detail
