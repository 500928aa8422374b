#include "url/host.hpp"

#include <cstddef>

#include "url/code_points.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace dornavik::url::detail {

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char c) {
  return (classes_of(static_cast<unsigned char>(c)) & kForbiddenHost) != 0;
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char c) {
  return (classes_of(static_cast<unsigned char>(c)) & kForbiddenDomain) != 0;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
bool parse_opaque_host(std::string_view input, std::string& out) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(c)) return false;
  }
  percent_encode_append(out, input, kC0ControlSet);
  return true;
}

namespace {

// The host parser's last step, on the ASCII domain just written at `begin`: a domain whose last
// label is numeric is an IPv4 address or nothing at all, so that "0x7f.1" and "127.0.0.1" name
// the same host everywhere.
bool finish_domain(std::string& out, std::size_t begin) {
  const std::string_view domain = std::string_view(out).substr(begin);
  if (!ends_in_a_number(domain)) return true;
  const auto address = parse_ipv4(domain);
  if (!address) return false;
  out.resize(begin);
  serialize_ipv4(*address, out);
  return true;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-host-parser, with the host serialiser
// (https://url.spec.whatwg.org/#concept-host-serializer) writing the result.
bool parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return false;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out += '[';
    serialize_ipv6(*address, out);
    out += ']';
    return true;
  }
  if (is_opaque) return parse_opaque_host(input, out);

  // Most hosts are plain ASCII without "%": then percent-decoding and domain to ASCII come down
  // to lower-casing and the forbidden code point check, done here in place, in one pass.
  const std::size_t begin = out.size();
  out.append(input);
  auto* const written = reinterpret_cast<unsigned char*>(out.data() + begin);
  const std::size_t n = input.size();
  bool plain = true;
  bool forbidden = false;
  for (std::size_t i = skip_plain(written, 0, n, kUpperAlpha | kForbiddenDomain | kNonAscii); i < n;
       i = skip_plain(written, i + 1, n, kUpperAlpha | kForbiddenDomain | kNonAscii)) {
    const unsigned char b = written[i];
    if (b >= 0x80 || b == '%') {
      plain = false;
      break;
    }
    if ((kClasses[b] & kUpperAlpha) != 0) {
      written[i] = static_cast<unsigned char>(b + ('a' - 'A'));
    } else {
      forbidden = true;
    }
  }
  if (plain) return !forbidden && finish_domain(out, begin);
  out.resize(begin);

  // Percent-decoding can produce bytes that are not UTF-8; "UTF-8 decode without BOM"
  // (https://encoding.spec.whatwg.org/#utf-8-decode-without-bom) turns them into U+FFFD, which
  // IDNA then rejects.
  // The input is valid UTF-8 already; only decoded bytes need the check, and a copy.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) decoded = to_valid_utf8(decoded);
    domain = decoded;
  }

  // https://url.spec.whatwg.org/#concept-domain-to-ascii
  const std::optional<std::string> ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return false;
  out += *ascii_domain;
  return finish_domain(out, begin);
}

}  // namespace dornavik::url::detail
