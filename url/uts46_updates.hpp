// UTS #46 mapping changes newer than the ICU this program is built with.
#pragma once

#include <string>
#include <string_view>

namespace dornavik::url::detail {

// Applies, ahead of ICU, the IDNA mapping-table changes of Unicode 15.1 to 17.0 that ICU 72
// (Unicode 15.0) does not know: code points that are now mapped to a character ICU already
// accepts, and code points that are now ignored. `domain` must be valid UTF-8.
std::string apply_uts46_updates(std::string_view domain);

}  // namespace dornavik::url::detail
