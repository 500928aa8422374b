#include "bridge/text_decoding.hpp"

#include <cstdint>
#include <optional>

namespace dornavik::bridge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::string utf8_decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The standard's decoder state: how many continuation bytes are still needed and the range
  // the next one must fall in (narrower than 0x80-0xBF right after E0, ED, F0 and F4, which is
  // what refuses overlong forms, surrogates and values past U+10FFFF).
  std::size_t sequence_start = 0;
  int bytes_needed = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (bytes_needed == 0) {
      sequence_start = i;
      if (byte <= 0x7F) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
      } else {
        out += kReplacement;
      }
      ++i;
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one error; the offending byte is read again as a new start.
      bytes_needed = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kReplacement;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    ++i;
    if (--bytes_needed == 0) out.append(bytes.substr(sequence_start, i - sequence_start));
  }
  if (bytes_needed != 0) out += kReplacement;
  return out;
}

std::string percent_decode_utf8_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.size() - i >= 3) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        bytes += static_cast<char>((*high << 4) | *low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return utf8_decode_lossy(bytes);
}

}  // namespace dornavik::bridge
