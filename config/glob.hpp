// Glob patterns over window and web view labels: "*" matches any run of characters, "?" one
// character, "[...]" one character of a class ("[a-z0-9]", negated with a leading "!" or "^";
// a "]" right after the opening bracket or the negation is a member). There is no escape
// character: "[*]" matches a literal star. Characters are Unicode code points of UTF-8 text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/error.hpp"

namespace dornavik::config {

class Glob {
 public:
  static std::expected<Glob, Error> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  std::string_view text() const { return text_; }

 private:
  enum class Kind : std::uint8_t { literal, any_char, any_run, char_class };
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    Kind kind;
    bool negated = false;
    char32_t ch = 0;                 // literal
    std::uint32_t ranges_begin = 0;  // char_class: ranges_[begin, end)
    std::uint32_t ranges_end = 0;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

}  // namespace dornavik::config
