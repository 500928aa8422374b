// The Unicode tables domain to ASCII runs on, generated into idna_tables.cpp by
// url/tools/generate_idna_tables.mjs (see url/tools/README.md for the data and its licences).
//
// A run table is sorted by `first`; a run lasts until the next one starts and the first run
// starts at U+0000, so the run of a code point is the last one starting at or before it.
#pragma once

#include <cstdint>
#include <span>

namespace dornavik::url::detail::idna {

// IDNA status under nontransitional processing with UseSTD3ASCIIRules=false.
enum class MappingKind : std::uint8_t {
  valid = 0,
  ignored = 1,
  disallowed = 2,
  mapped_delta = 3,      // maps to the one code point `code point + data`
  mapped_string = 4,     // maps to `length` code points at kMappingPool[data]
  mapped_alternate = 5,  // case pairs: even offsets from `first` map to the next code point,
                         // odd offsets are valid
};

struct MappingRun {
  std::uint32_t first : 21;
  std::uint32_t kind : 3;
  std::uint32_t length : 8;
  std::int32_t data;
};

// A code point with a canonical decomposition: its full decomposition is `length` code points
// at kDecompositionPool[offset]. Sorted by code point; Hangul syllables are not listed.
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;
  std::uint8_t length;
};

// A primary composite and the pair it composes from. Sorted by (first, second); Hangul
// syllables are not listed.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

// The character classes of a run, packed: bits 0-7 the canonical combining class, bit 8 set for
// General_Category=Mark, bits 9-13 the BidiClass, bits 14-16 the JoiningType, bit 17 set when the
// character passes the NFC quick check as a starter (nothing composes with it or reorders it).
struct CharacterRun {
  std::uint32_t first;
  std::uint32_t classes;
};

// Bidi classes (bits 9-13 of CharacterRun).
enum class BidiClass : std::uint8_t {
  L,
  R,
  AL,
  EN,
  ES,
  ET,
  AN,
  CS,
  NSM,
  BN,
  B,
  S,
  WS,
  ON,
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI,
};

// Joining types (bits 14-16 of CharacterRun).
enum class JoiningType : std::uint8_t { U, L, R, D, C, T };

extern const std::span<const MappingRun> kMappingRuns;
extern const std::span<const char32_t> kMappingPool;
extern const std::span<const Decomposition> kDecompositions;
extern const std::span<const char32_t> kDecompositionPool;
extern const std::span<const Composition> kCompositions;
extern const std::span<const CharacterRun> kCharacterRuns;

}  // namespace dornavik::url::detail::idna
