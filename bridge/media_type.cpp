#include "bridge/media_type.hpp"

#include <algorithm>

#include "url/ascii.hpp"

namespace dornavik::bridge {
namespace {

bool is_http_whitespace(char c) {
  return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

bool is_token_code_point(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_token_code_point);
}

std::string_view trim_trailing_whitespace(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view input) {
  // 1. Strip leading and trailing HTTP whitespace.
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  input = trim_trailing_whitespace(input);
  // 2-4. The type: everything up to "/", a non-empty token.
  const std::size_t slash = input.find('/');
  const std::string_view type = input.substr(0, slash);
  if (!is_token(type)) return std::nullopt;
  // 5. No "/" at all is a failure.
  if (slash == std::string_view::npos) return std::nullopt;
  // 6-9. The subtype: after "/" up to ";", trailing whitespace removed, a non-empty token.
  const std::string_view rest = input.substr(slash + 1);
  const std::string_view subtype = trim_trailing_whitespace(rest.substr(0, rest.find(';')));
  if (!is_token(subtype)) return std::nullopt;
  // The parameter steps never fail, and no parameter changes how the endpoint reads a body,
  // so they are not collected.
  return MediaType{url::ascii_lowercase(type), url::ascii_lowercase(subtype)};
}

}  // namespace dornavik::bridge
