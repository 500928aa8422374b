// Percent-encoding and -decoding of bytes
// (https://url.spec.whatwg.org/#percent-encoded-bytes). A percent-encode set is one of the
// classes of url/code_points.hpp; every non-ASCII code point belongs to every set, so encoding a
// UTF-8 string byte by byte gives the standard's "UTF-8 percent-encode" of each code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "url/code_points.hpp"

namespace dornavik::url::detail {

// Appends one byte, percent-encoded (https://url.spec.whatwg.org/#percent-encode).
inline void append_percent_encoded_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
  out.append(encoded, 3);
}

// Appends `input` up to its first byte of a class in `stop`, percent-encoding every byte in
// `set`; runs that need no encoding are copied whole. The first `verbatim` bytes are copied as
// they are (a delimiter written along with what follows it). Returns how many bytes were taken.
// The standard buffers a component and then encodes it; the encoding is per byte, so this is
// the same in one step.
inline std::size_t percent_encode_until(std::string& out, std::string_view input, Classes set,
                                        Classes stop, std::size_t verbatim = 0) {
  const auto* const s = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  const Classes either = set | stop;
  std::size_t run = 0;
  std::size_t i = skip_plain(s, verbatim, n, either);
  while (i < n && (classes_of(s[i]) & stop) == 0) {
    out.append(input.data() + run, i - run);
    append_percent_encoded_byte(out, s[i]);
    run = i + 1;
    i = skip_plain(s, run, n, either);
  }
  out.append(input.data() + run, i - run);
  return i;
}

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, appending to `out`.
inline void percent_encode_append(std::string& out, std::string_view input, Classes set) {
  percent_encode_until(out, input, set, 0);
}

// https://url.spec.whatwg.org/#percent-decode: "%" followed by two hex digits becomes that byte;
// any other "%" stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace dornavik::url::detail
