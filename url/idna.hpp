// UTS #46 processing, the engine under the URL Standard's domain to ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dornavik::url::detail {

// UTS #46 ToASCII of `domain` (UTF-8) with CheckHyphens=false, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false and IgnoreInvalidPunycode=false; nullopt when any error is recorded
// or `domain` is not valid UTF-8. Unlike domain to ASCII it validates "xn--" labels of an ASCII
// domain too.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace dornavik::url::detail
