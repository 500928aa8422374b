/*
 * Builds the script that calls the page's runCallback with an answer. answer_script chooses
 * between the JSON text as it stands and a JSON.parse call on a quoted copy, and
 * run_callback_script joins the id and that argument without escaping, so the argument must
 * already be a valid script expression.
 */
#include "bridge/script_call.hpp"

#include <charconv>

namespace dornavik::bridge {
namespace {

constexpr std::string_view kRunCallbackOpen = "window.__VELQO_INTERNALS__.runCallback(";

void append_decimal(std::string& out, std::uint32_t value) {
  // Ten digits hold the largest value, 4294967295, so to_chars cannot run out of room and ec needs
  // no check.
  char digits[10];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

bool starts_object_or_array(std::string_view json_text) {
  return !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
}

// The text inside JSON.parse('...'). Besides the backslash and the single quote, the escape
// also covers CR and LF: JSON allows them as whitespace between tokens, but a raw line break
// ends a single-quoted literal with a syntax error, which would lose the answer.
std::size_t quoted_length(std::string_view json_text) {
  std::size_t length = json_text.size();
  for (char c : json_text) {
    // Must match the cases in append_quoted, which writes two characters for each of these four:
    // ["it's"] grows from 8 to 9.
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') ++length;
  }
  return length;
}

void append_quoted(std::string& out, std::string_view json_text) {
  for (char c : json_text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

std::string run_callback_script(std::uint32_t callback, std::string_view argument) {
  std::string out;
  // The 12 covers ten digits plus the comma and space.
  out.reserve(kRunCallbackOpen.size() + 12 + argument.size() + 1);
  out += kRunCallbackOpen;
  append_decimal(out, callback);
  out += ", ";
  out += argument;
  out += ')';
  return out;
}

std::string answer_script(std::uint32_t callback, std::string_view json_text,
                          std::size_t wrap_limit) {
  constexpr std::string_view kOpen = "JSON.parse('";
  constexpr std::string_view kClose = "')";
  // A text of exactly 10240 bytes stays unwrapped, as does a string or number of any length.
  if (json_text.size() > kJsonParseWrapThreshold && starts_object_or_array(json_text)) {
    const std::size_t wrapped = kOpen.size() + quoted_length(json_text) + kClose.size();
    if (wrapped < wrap_limit) {
      std::string argument;
      argument.reserve(wrapped);
      argument += kOpen;
      append_quoted(argument, json_text);
      argument += kClose;
      return run_callback_script(callback, argument);
    }
  }
  return run_callback_script(callback, json_text);
}

std::string bytes_as_json_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Up to three digits and a comma per byte: two bytes of 255 give [255,255], 9 characters of the
  // 10 reserved.
  out.reserve(2 + bytes.size() * 4);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    append_decimal(out, bytes[i]);
  }
  out += ']';
  return out;
}

}  // namespace dornavik::bridge
