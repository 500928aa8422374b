// Base64 (RFC 4648, standard alphabet with padding), the form the DevTools protocol gives bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::shell::chromium {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// nullopt for text that is not base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace dornavik::shell::chromium
