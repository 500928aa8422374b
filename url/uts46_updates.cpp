#include "url/uts46_updates.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace dornavik::url::detail {
namespace {

// A run of code points whose new mapping is the code point plus `delta` (one code point each),
// or nothing at all when `ignored`.
struct Update {
  UChar32 first;
  UChar32 last;
  std::int32_t delta;
  bool ignored;
};

// Differences between the Unicode 17.0 IdnaMappingTable and ICU 72's UTS #46 data, limited to
// those whose new result ICU 72 can express. Browsers ship a current ICU, so without these a
// host such as "ẞ.com" or one with a Georgian capital would parse differently here than in the
// web view. Applying a mapping early is harmless: UTS #46 maps each code point independently
// before normalising, and every target below maps to itself. Characters new since Unicode 15.0
// stay unknown to ICU 72 and are rejected as disallowed.
constexpr Update kUpdates[] = {
    {0x04C0, 0x04C0, 0x04CF - 0x04C0, false},     // CYRILLIC LETTER PALOCHKA
    {0x10A0, 0x10C5, 0x2D00 - 0x10A0, false},     // Georgian capitals to Nuskhuri
    {0x115F, 0x1160, 0, true},                    // Hangul fillers
    {0x17B4, 0x17B5, 0, true},                    // Khmer inherent vowels
    {0x180E, 0x180E, 0, true},                    // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x1E9E, 0x00DF - 0x1E9E, false},     // LATIN CAPITAL LETTER SHARP S to ß
    {0x2061, 0x2063, 0, true},                    // invisible mathematical operators
    {0x206A, 0x206F, 0, true},                    // deprecated format characters
    {0x2132, 0x2132, 0x214E - 0x2132, false},     // TURNED CAPITAL F
    {0x2183, 0x2183, 0x2184 - 0x2183, false},     // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x3164, 0x3164, 0, true},                    // HANGUL FILLER
    {0xA7CB, 0xA7CB, 0x0264 - 0xA7CB, false},     // LATIN CAPITAL LETTER RAMS HORN
    {0xA7D2, 0xA7D2, 0xA7D3 - 0xA7D2, false},     // LATIN CAPITAL LETTER DOUBLE THORN
    {0xA7D4, 0xA7D4, 0xA7D5 - 0xA7D4, false},     // LATIN CAPITAL LETTER DOUBLE WYNN
    {0xA7DC, 0xA7DC, 0x019B - 0xA7DC, false},     // LATIN CAPITAL LETTER LAMBDA WITH STROKE
    {0xA7F1, 0xA7F1, 0x0073 - 0xA7F1, false},     // MODIFIER LETTER CAPITAL S
    {0xFFA0, 0xFFA0, 0, true},                    // HALFWIDTH HANGUL FILLER
    {0x1CCD6, 0x1CCEF, 0x0061 - 0x1CCD6, false},  // outlined Latin capitals
    {0x1CCF0, 0x1CCF9, 0x0030 - 0x1CCF0, false},  // outlined digits
    {0x1D173, 0x1D17A, 0, true},                  // musical beam, tie, slur and phrase marks
    {0x2F868, 0x2F868, 0x36FC - 0x2F868, false},  // corrected CJK compatibility ideographs
    {0x2F874, 0x2F874, 0x5F53 - 0x2F874, false},
    {0x2F91F, 0x2F91F, 0x243AB - 0x2F91F, false},
    {0x2F95F, 0x2F95F, 0x7AEE - 0x2F95F, false},
    {0x2F9BF, 0x2F9BF, 0x45D7 - 0x2F9BF, false},
};

const Update* find_update(UChar32 c) {
  for (const Update& u : kUpdates) {
    if (c >= u.first && c <= u.last) return &u;
  }
  return nullptr;
}

}  // namespace

bool is_newer_ideograph(char32_t c) {
  return (c >= 0x2EBF0 && c <= 0x2EE5D) || (c >= 0x323B0 && c <= 0x33479);
}

std::string apply_uts46_updates(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(domain.data());
  const auto length = static_cast<std::int32_t>(domain.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const Update* update = c >= 0x80 ? find_update(c) : nullptr;
    if (update == nullptr) {
      out.append(
          domain.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    if (update->ignored) continue;
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, c + update->delta);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace dornavik::url::detail
