#include "url/idna_validity.hpp"

#include <algorithm>

#include "url/idna_nfc.hpp"
#include "url/idna_properties.hpp"

namespace dornavik::url::detail::idna {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::uint8_t kViramaClass = 9;

// RFC 5892 CONTEXTJ for the joiner at `at`. Either joiner may follow a virama; a ZWNJ may also sit
// between a left- or dual-joining and a right- or dual-joining character, with transparent
// characters on either side.
bool joiner_in_context(std::u32string_view label, std::size_t at) {
  if (at > 0 && combining_class(label[at - 1]) == kViramaClass) return true;
  if (label[at] != kZeroWidthNonJoiner) return false;
  std::size_t before = at;
  JoiningType type = JoiningType::T;
  while (before > 0 && (type = joining_type(label[--before])) == JoiningType::T) {
  }
  if (at == 0 || (type != JoiningType::L && type != JoiningType::D)) return false;
  std::size_t after = at + 1;
  type = JoiningType::T;
  while (after < label.size() && (type = joining_type(label[after])) == JoiningType::T) ++after;
  return after < label.size() && (type == JoiningType::R || type == JoiningType::D);
}

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == U'x' && label[1] == U'n' && label[2] == U'-' &&
         label[3] == U'-';
}

}  // namespace

bool is_valid_label(std::u32string_view label, bool from_punycode) {
  // A label of a normalised domain is normalised already; a decoded one must come out of
  // Punycode in NFC.
  if (from_punycode && to_nfc(label) != label) return false;
  // With CheckHyphens off, hyphens may go anywhere, but a label must not look like Punycode.
  if (starts_with_ace_prefix(label)) return false;
  if (label.find(U'.') != std::u32string_view::npos) return false;
  if (is_mark(label.front())) return false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c < 0x80) {
      // With UseSTD3ASCIIRules off every ASCII character is valid except the capitals.
      if (c >= U'A' && c <= U'Z') return false;
      continue;
    }
    if (mapping_of(c).status != Mapping::Status::valid) return false;
    if ((c == kZeroWidthNonJoiner || c == kZeroWidthJoiner) && !joiner_in_context(label, i)) {
      return false;
    }
  }
  return true;
}

bool has_right_to_left(std::u32string_view label) {
  return std::ranges::any_of(label, [](char32_t c) {
    if (c < 0x590) return false;  // nothing right-to-left before the Hebrew block
    const BidiClass b = bidi_class(c);
    return b == BidiClass::R || b == BidiClass::AL || b == BidiClass::AN;
  });
}

bool satisfies_bidi_rule(std::u32string_view label) {
  using enum BidiClass;
  const BidiClass first = bidi_class(label.front());
  if (first != L && first != R && first != AL) return false;
  const bool right_to_left = first != L;

  // The last character that is not a non-spacing mark decides how the label may end.
  std::size_t end = label.size();
  while (end > 0 && bidi_class(label[end - 1]) == NSM) --end;
  const BidiClass last = end > 0 ? bidi_class(label[end - 1]) : NSM;

  bool has_en = false;
  bool has_an = false;
  for (char32_t c : label) {
    const BidiClass b = bidi_class(c);
    has_en = has_en || b == EN;
    has_an = has_an || b == AN;
    const bool allowed = right_to_left ? (b == R || b == AL || b == AN || b == EN || b == ES ||
                                          b == CS || b == ET || b == ON || b == BN || b == NSM)
                                       : (b == L || b == EN || b == ES || b == CS || b == ET ||
                                          b == ON || b == BN || b == NSM);
    if (!allowed) return false;
  }
  if (right_to_left) {
    return (last == R || last == AL || last == EN || last == AN) && !(has_en && has_an);
  }
  return last == L || last == EN;
}

}  // namespace dornavik::url::detail::idna
