#include "bridge/invoke_key.hpp"

#include "bridge/z85.hpp"

namespace dornavik::bridge {

std::expected<InvokeKey, RandomError> InvokeKey::generate(const RandomRead& read) {
  std::array<std::uint8_t, kRandomBytes> bytes{};
  if (auto filled = fill_random(bytes, read); !filled) return std::unexpected(filled.error());
  return from_bytes(bytes);
}

InvokeKey InvokeKey::from_bytes(const std::array<std::uint8_t, kRandomBytes>& bytes) {
  // 16 is a multiple of 4, so the encoding always exists.
  return InvokeKey(*z85_encode(bytes));
}

bool InvokeKey::matches(std::string_view candidate) const {
  return constant_time_equal(text_, candidate);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(
        difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return difference == 0;
}

}  // namespace dornavik::bridge
