// The UTS #46 validity criteria of one label under the URL Standard's options (CheckHyphens
// off, CheckJoiners and CheckBidi on, nontransitional processing).
#pragma once

#include <string_view>

namespace dornavik::url::detail::idna {

// Every criterion but the Bidi rule, for a non-empty label. `from_punycode` is true for a label
// decoded from an "xn--" label, which nothing has normalised yet.
bool is_valid_label(std::u32string_view label, bool from_punycode);

// True when the label holds a right-to-left character (Bidi class R, AL or AN): a domain with
// such a label is a Bidi domain name, and then every label must satisfy the Bidi rule.
bool has_right_to_left(std::u32string_view label);

// The Bidi rule of RFC 5893, for a non-empty label.
bool satisfies_bidi_rule(std::u32string_view label);

}  // namespace dornavik::url::detail::idna
