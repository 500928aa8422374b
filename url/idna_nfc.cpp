#include "url/idna_nfc.hpp"

#include <algorithm>
#include <cstdint>

#include "url/idna_properties.hpp"

namespace dornavik::url::detail::idna {
namespace {

// Hangul syllables decompose and compose by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

void append_decomposition(char32_t c, std::u32string& out) {
  if (c >= kSBase && c < kSBase + kSCount) {
    const char32_t index = c - kSBase;
    out.push_back(kLBase + index / kNCount);
    out.push_back(kVBase + (index % kNCount) / kTCount);
    if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
    return;
  }
  const auto decomposition = canonical_decomposition(c);
  if (decomposition.empty()) {
    out.push_back(c);
  } else {
    out.append(decomposition.begin(), decomposition.end());
  }
}

char32_t compose(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
      second > kTBase && second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  return primary_composite(first, second);
}

// Stable sort of each run of non-starters by combining class.
void order_canonically(std::u32string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (combining_class(text[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && combining_class(text[end]) != 0) ++end;
    if (end - i > 1) {
      std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(i),
                       text.begin() + static_cast<std::ptrdiff_t>(end), [](char32_t a, char32_t b) {
                         return combining_class(a) < combining_class(b);
                       });
    }
    i = end;
  }
}

// Canonical composition in place: a character joins the last starter when nothing between them
// blocks it (no character of the same or a higher combining class, and no starter).
void compose_canonically(std::u32string& text) {
  if (text.empty()) return;
  std::size_t starter = 0;
  bool have_starter = combining_class(text[0]) == 0;
  int last_class = have_starter ? 0 : 256;
  std::size_t out = 1;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char32_t c = text[i];
    const int c_class = combining_class(c);
    if (have_starter && (last_class < c_class || last_class == 0)) {
      // last_class == 0 here means the starter is the previous character.
      if (const char32_t composite = compose(text[starter], c); composite != 0) {
        text[starter] = composite;
        continue;
      }
    }
    if (c_class == 0) {
      starter = out;
      have_starter = true;
    }
    last_class = c_class;
    text[out++] = c;
  }
  text.resize(out);
}

}  // namespace

std::u32string to_nfc(std::u32string_view text) {
  // Most labels are starters that nothing composes with: then the text is NFC already.
  if (std::ranges::all_of(text,
                          [](char32_t c) { return c < 0x300 || classes_of(c).nfc_quick_yes; })) {
    return std::u32string(text);
  }
  std::u32string out;
  out.reserve(text.size() + 4);
  for (char32_t c : text) append_decomposition(c, out);
  order_canonically(out);
  compose_canonically(out);
  return out;
}

}  // namespace dornavik::url::detail::idna
