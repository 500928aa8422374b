// Which characters count as a letter or a digit in a window label, Unicode included.
#pragma once

namespace dornavik::shell {

// Unicode's Alphabetic property or a Number category (Nd, Nl, No).
bool is_letter_or_digit(char32_t c);

}  // namespace dornavik::shell
