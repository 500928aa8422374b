// Byte texts from the page turned into UTF-8 the rest of the bridge can trust.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::bridge {

// UTF-8 decode as the WHATWG Encoding Standard does it: every maximal invalid sequence becomes
// one U+FFFD, so the result is always valid UTF-8.
std::string utf8_decode_lossy(std::string_view bytes);

// Percent-decoding of the WHATWG URL Standard ("%" and two hex digits give one byte, any other
// "%" stays as it is), then the lossy UTF-8 decode.
std::string percent_decode_utf8_lossy(std::string_view text);

}  // namespace dornavik::bridge
