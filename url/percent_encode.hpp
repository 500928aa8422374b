// The URL Standard's percent-encode sets and the percent-encoding and -decoding of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dornavik::url::detail {

// A set of ASCII code points; every non-ASCII code point belongs to every set, so encoding a
// UTF-8 string byte by byte gives the standard's "UTF-8 percent-encode" of each code point.
class EncodeSet {
 public:
  constexpr EncodeSet() = default;
  constexpr EncodeSet with(std::string_view chars) const {
    EncodeSet s = *this;
    for (char c : chars) s.add(static_cast<unsigned char>(c));
    return s;
  }
  constexpr EncodeSet with_range(unsigned char first, unsigned char last) const {
    EncodeSet s = *this;
    for (unsigned c = first; c <= last; ++c) s.add(static_cast<unsigned char>(c));
    return s;
  }
  constexpr bool contains(unsigned char c) const {
    if (c >= 0x80) return true;
    return ((c < 64 ? low_ >> c : high_ >> (c - 64)) & 1U) != 0;
  }

 private:
  constexpr void add(unsigned char c) {
    if (c < 64) {
      low_ |= std::uint64_t{1} << c;
    } else if (c < 128) {
      high_ |= std::uint64_t{1} << (c - 64);
    }
  }
  std::uint64_t low_ = 0, high_ = 0;
};

// Each set is the one before it plus a few code points, exactly as the standard builds them.
inline constexpr EncodeSet kC0ControlSet = EncodeSet{}.with_range(0x00, 0x1F).with("\x7F");
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");
inline constexpr EncodeSet kComponentSet = kUserinfoSet.with("$%&+,");

// Appends `input` to `out`, percent-encoding every byte in `set`.
void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set);

// Appends one byte, percent-encoded when it is in `set`.
inline void percent_encode_append(std::string& out, char c, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  if (set.contains(b)) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  } else {
    out.push_back(c);
  }
}

// The standard's percent-decode: "%" followed by two hex digits becomes that byte; any other
// "%" stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace dornavik::url::detail
