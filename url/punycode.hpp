// Punycode (RFC 3492) encoding and decoding of one label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dornavik::url::detail {

// Appends the Punycode form of `label` (code points), without the "xn--" prefix, to `out`.
// False when the encoding overflows, as RFC 3492 requires for absurdly long labels.
bool punycode_encode(std::u32string_view label, std::string& out);

// The code points `encoded` (ASCII, without the "xn--" prefix) stands for; nullopt for a
// malformed encoding, an overflow, or a code point that is not a Unicode scalar value.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace dornavik::url::detail
