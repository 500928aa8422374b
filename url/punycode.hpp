// Punycode (RFC 3492) encoding of one label.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dornavik::url::detail {

// The Punycode form of `label` (code points), without the "xn--" prefix; nullopt when the
// encoding overflows, as RFC 3492 requires for absurdly long labels.
std::optional<std::string> punycode_encode(const std::vector<char32_t>& label);

}  // namespace dornavik::url::detail
