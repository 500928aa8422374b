// UTF-8 clean-up: the URL Standard works on scalar values, so byte strings that are not
// well-formed UTF-8 are decoded the way the web decodes them, each maximal ill-formed
// subsequence becoming one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::url::detail {

// https://encoding.spec.whatwg.org/#utf-8-decoder, which the URL Standard runs on byte input.
// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD (EF BF BD).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace dornavik::url::detail
