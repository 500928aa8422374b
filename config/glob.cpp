/*
 * Matches text against glob patterns, one code point at a time. Glob::compile turns a pattern into
 * tokens and keeps the character ranges of all its classes in one shared list. Glob::matches walks
 * tokens and text together, handling stars itself and asking token_matches about single
 * characters. Both sides are read through decode_at, so pattern and text agree on what one
 * character is.
 */
#include "config/glob.hpp"

#include <algorithm>

namespace dornavik::config {
namespace {

struct Decoded {
  char32_t c;
  std::size_t length;
};

// One code point of UTF-8 at `pos`; a malformed sequence reads as U+FFFD for one byte, so
// every byte string has a reading and the matcher always moves forward.
Decoded decode_at(std::string_view s, std::size_t pos) {
  // The caller must pass a position inside the text, since the first byte is read unchecked.
  constexpr Decoded kBad{U'\uFFFD', 1};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07u, min = 0x10000;
  } else {
    return kBad;
  }
  if (pos + len > s.size()) return kBad;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return kBad;
    // For C3 A9, 0x03 shifted left by 6 is 0xC0, and adding 0x29 gives U+00E9.
    c = (c << 6) | (b & 0x3Fu);
  }
  // The minimum refuses overlong forms: C0 AF would give 0x2F, which is below 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kBad;
  return {c, len};
}

}  // namespace

std::expected<Glob, Error> Glob::compile(std::string_view pattern) {
  const auto refuse = [pattern](ErrorKind kind) {
    return std::unexpected(Error{kind, std::string(pattern)});
  };
  Glob glob;
  glob.text_ = pattern;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const auto [c, len] = decode_at(pattern, pos);
    pos += len;
    if (c == U'*') {
      // Runs of stars mean the same as one; keeping one keeps backtracking linear.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Kind::any_run) {
        glob.tokens_.push_back({Kind::any_run});
      }
    } else if (c == U'?') {
      glob.tokens_.push_back({Kind::any_char});
    } else if (c == U'[') {
      Token token{Kind::char_class};
      // Indices rather than pointers, because ranges_ may reallocate as it grows.
      token.ranges_begin = static_cast<std::uint32_t>(glob.ranges_.size());
      if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
        token.negated = true;
        ++pos;
      }
      // A "]" in first place is a member, not the end: "[]a]" holds "]" and "a", while "[]" is
      // refused as unterminated.
      bool first = true;
      for (;;) {
        if (pos >= pattern.size()) return refuse(ErrorKind::glob_unterminated_class);
        auto lo = decode_at(pattern, pos);
        if (lo.c == U']' && !first) {
          ++pos;
          break;
        }
        first = false;
        pos += lo.length;
        char32_t hi = lo.c;
        // "a-z" is a range; a "-" before the closing "]" is a member.
        if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
          auto end = decode_at(pattern, pos + 1);
          if (end.c < lo.c) return refuse(ErrorKind::glob_reversed_range);
          hi = end.c;
          pos += 1 + end.length;
        }
        // A single character is stored as a range that starts and ends on itself.
        glob.ranges_.push_back({lo.c, hi});
      }
      token.ranges_end = static_cast<std::uint32_t>(glob.ranges_.size());
      glob.tokens_.push_back(token);
    } else {
      Token token{Kind::literal};
      token.ch = c;
      glob.tokens_.push_back(token);
    }
  }
  return glob;
}

bool Glob::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Kind::literal:
      return token.ch == c;
    case Kind::any_char:
      return true;
    case Kind::char_class: {
      const auto* begin = ranges_.data() + token.ranges_begin;
      const auto* end = ranges_.data() + token.ranges_end;
      const bool in = std::any_of(begin, end, [c](Range r) { return r.first <= c && c <= r.last; });
      // For "[!a-c]" and "b", the character is in range and the class negated, so the result is
      // false.
      return in != token.negated;
    }
    case Kind::any_run:
      // Stars never match here, because matches consumes them before it calls this function.
      break;
  }
  return false;
}

bool Glob::matches(std::string_view text) const {
  // Classic single-backtrack-point matcher: on a mismatch, let the last "*" swallow one more
  // character and retry from just after it. Earlier stars never need revisiting.
  constexpr auto kNone = static_cast<std::size_t>(-1);
  std::size_t ti = 0, pos = 0;
  std::size_t star_ti = kNone, star_pos = 0;
  for (;;) {
    if (ti < tokens_.size()) {
      const Token& token = tokens_[ti];
      if (token.kind == Kind::any_run) {
        star_ti = ti++;
        star_pos = pos;
        continue;
      }
      if (pos < text.size()) {
        const auto [c, len] = decode_at(text, pos);
        if (token_matches(token, c)) {
          ++ti;
          pos += len;
          continue;
        }
      }
    } else if (pos == text.size()) {
      // Tokens and text must run out together; leftover text falls through to the star retry.
      return true;
    }
    // This also keeps decode_at from being called at the end of the text.
    if (star_ti == kNone || star_pos >= text.size()) return false;
    // With "*ab" on "aab", the first try fails at the second "a"; the star then takes one "a" and
    // "ab" matches the rest.
    star_pos += decode_at(text, star_pos).length;
    pos = star_pos;
    ti = star_ti + 1;
  }
}

}  // namespace dornavik::config
