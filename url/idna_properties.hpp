// Lookups of one code point in the generated Unicode tables.
#pragma once

#include <cstdint>
#include <span>

#include "url/idna_tables.hpp"

namespace dornavik::url::detail::idna {

// What UTS #46 mapping does with a code point. For `mapped`, the replacement is `length` code
// points at `text`, or the single code point `single` when `text` is null.
struct Mapping {
  enum class Status : std::uint8_t { valid, ignored, disallowed, mapped } status;
  char32_t single = 0;
  const char32_t* text = nullptr;
  std::uint8_t length = 0;
};

Mapping mapping_of(char32_t c);

// Every class of a code point, from one lookup.
struct CharacterClasses {
  std::uint8_t combining_class;
  bool mark;  // General_Category=Mark
  BidiClass bidi;
  JoiningType joining;
  bool nfc_quick_yes;  // a starter that NFC leaves alone whatever surrounds it
};
CharacterClasses classes_of(char32_t c);

std::uint8_t combining_class(char32_t c);
bool is_mark(char32_t c);
BidiClass bidi_class(char32_t c);
JoiningType joining_type(char32_t c);

// The full canonical decomposition of `c` (Hangul syllables excepted), or an empty span.
std::span<const char32_t> canonical_decomposition(char32_t c);

// The primary composite of the pair (Hangul syllables excepted), or 0.
char32_t primary_composite(char32_t first, char32_t second);

}  // namespace dornavik::url::detail::idna
