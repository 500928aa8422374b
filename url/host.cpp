#include "url/host.hpp"

#include <algorithm>

#include "url/code_points.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace dornavik::url::detail {

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (std::ranges::any_of(input, is_forbidden_host_code_point)) return std::nullopt;
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, kC0ControlSet);
  return out;
}

namespace {

// The host parser's last step: a domain whose last label is numeric is an IPv4 address or
// nothing at all, so that "0x7f.1" and "127.0.0.1" name the same host everywhere.
std::optional<std::string> finish_domain(std::string ascii_domain) {
  if (ends_in_a_number(ascii_domain)) {
    const auto address = parse_ipv4(ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);

  // Most hosts are plain ASCII without "%": then percent-decoding and domain to ASCII come down
  // to lower-casing and the forbidden code point check, done here in one pass.
  if (std::ranges::none_of(input, [](char c) { return c == '%' || (c & 0x80) != 0; })) {
    std::string ascii_domain(input.size(), '\0');
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (is_forbidden_domain_code_point(input[i])) return std::nullopt;
      ascii_domain[i] = ascii_lower(input[i]);
    }
    return finish_domain(std::move(ascii_domain));
  }

  // Percent-decoding can produce bytes that are not UTF-8; "UTF-8 decode without BOM" turns
  // them into U+FFFD, which IDNA then rejects.
  std::string domain =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  if (!is_valid_utf8(domain)) domain = to_valid_utf8(domain);

  std::optional<std::string> ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  return finish_domain(std::move(*ascii_domain));
}

}  // namespace dornavik::url::detail
