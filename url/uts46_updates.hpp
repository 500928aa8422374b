// UTS #46 mapping changes newer than the ICU this program is built with.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::url::detail {

// Applies, ahead of ICU, the IDNA mapping-table changes of Unicode 15.1 to 17.0 that ICU 72
// (Unicode 15.0) does not know: code points that are now mapped to a character ICU already
// accepts, and code points that are now ignored. `domain` must be valid UTF-8.
std::string apply_uts46_updates(std::string_view domain);

// CJK unified ideographs of Unicode 15.1 to 17.0 (Extensions I and J). UTS #46 treats them
// exactly like the ideographs ICU 72 knows (valid, left-to-right, starters without
// decompositions), but ICU 72 rejects them as unassigned.
bool is_newer_ideograph(char32_t c);

// An ideograph ICU 72 knows (Extension H), with no compatibility character mapping to it, that
// can stand in for a newer one: any code point of this range.
inline constexpr char32_t kStandInIdeographFirst = 0x31350;
inline constexpr char32_t kStandInIdeographLast = 0x323AF;

}  // namespace dornavik::url::detail
