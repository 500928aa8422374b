// The small value rules shared by the endpoints: which header texts count, and how ids are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dornavik::bridge {

// A header value that can be read as a string: every byte visible ASCII (0x20-0x7E) or a tab.
bool is_visible_ascii(std::string_view value);

// Header names are HTTP tokens (RFC 9110 tchar), at least one.
bool is_header_name(std::string_view name);
// Header values as HTTP carries them: no control bytes except tab, no DEL; bytes above 0x7F
// (obs-text) are allowed.
bool is_header_value(std::string_view value);

enum class SignRule : std::uint8_t { digits_only, optional_plus };

// An unsigned 32-bit decimal number: digits only (or one leading "+" where allowed), no spaces,
// anything past 4294967295 refused.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text,
                                               SignRule sign = SignRule::digits_only);

}  // namespace dornavik::bridge
