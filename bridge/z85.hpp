// Z85 (ZeroMQ RFC 32): binary to printable text, 4 bytes to 5 characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dornavik::bridge {

// nullopt unless the input length is a multiple of 4, which the encoding requires.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace dornavik::bridge
