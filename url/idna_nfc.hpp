// Unicode Normalization Form C of a code point string, as UTS #46 processing requires it.
#pragma once

#include <string>

namespace dornavik::url::detail::idna {

// `text` in NFC: canonical decomposition, canonical ordering, canonical composition.
std::u32string to_nfc(std::u32string_view text);

}  // namespace dornavik::url::detail::idna
