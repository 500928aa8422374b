#include "config/url_pattern.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "url/ascii.hpp"

namespace dornavik::config {
namespace {

// "*" matches any run (empty included); every other byte matches itself.
bool star_match(std::string_view pattern, std::string_view text) {
  constexpr auto kNone = static_cast<std::size_t>(-1);
  std::size_t p = 0, t = 0, star_p = kNone, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_t = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star_p != kNone) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// The pattern syntax this subset does not carry. A ":" is a named group when a name follows
// it; elsewhere (scheme, port) it is plain text and checked by its component.
std::expected<void, ErrorKind> check_syntax(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return std::unexpected(ErrorKind::pattern_invalid_character);
    switch (c) {
      case '(':
      case ')':
      case '{':
      case '}':
      case '+':
      case '\\':
      case '[':
      case ']':
      case '@':
        return std::unexpected(ErrorKind::pattern_unsupported_syntax);
      case ':':
        if (i + 1 < text.size() && is_name_start(text[i + 1])) {
          return std::unexpected(ErrorKind::pattern_unsupported_syntax);
        }
        break;
      case '?':
        // "*?" would be a modifier, not the start of the search.
        if (i > 0 && text[i - 1] == '*')
          return std::unexpected(ErrorKind::pattern_unsupported_syntax);
        break;
      default:
        break;
    }
  }
  return {};
}

std::string_view default_port(std::string_view scheme) {
  struct Entry {
    std::string_view scheme, port;
  };
  constexpr std::array<Entry, 5> kDefaults{
      {{"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}}};
  for (const auto& e : kDefaults) {
    if (e.scheme == scheme) return e.port;
  }
  return {};
}

}  // namespace

std::expected<UrlPattern, Error> UrlPattern::parse(std::string_view text) {
  const auto refuse = [text](ErrorKind kind) {
    return std::unexpected(Error{kind, std::string(text)});
  };
  if (auto ok = check_syntax(text); !ok) return refuse(ok.error());

  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return refuse(ErrorKind::pattern_not_absolute);
  }
  UrlPattern pattern;
  pattern.protocol_ = url::ascii_lowercase(text.substr(0, scheme_end));
  if (pattern.protocol_.find_first_of("/?#") != std::string::npos) {
    return refuse(ErrorKind::pattern_not_absolute);
  }
  std::string_view rest = text.substr(scheme_end + 3);

  // Hash and search come off the end first, as a URL parser would take them.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    pattern.hash_ = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto query = rest.find('?'); query != std::string_view::npos) {
    pattern.search_ = rest.substr(query + 1);
    rest = rest.substr(0, query);
  }
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  pattern.pathname_ = slash == std::string_view::npos ? "/" : rest.substr(slash);

  std::string_view host = authority;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (port == "*") {
      pattern.port_ = "*";
    } else if (!port.empty()) {
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) {
        return refuse(ErrorKind::pattern_invalid_port);
      }
      unsigned value = 0;
      std::from_chars(port.data(), port.data() + port.size(), value);
      if (value > 65535) return refuse(ErrorKind::pattern_invalid_port);
      // A URL's serialisation drops its scheme's default port; so does the pattern.
      pattern.port_ = std::to_string(value);
      if (pattern.port_ == default_port(pattern.protocol_)) pattern.port_.clear();
    }
  }
  if (host.find(':') != std::string_view::npos) return refuse(ErrorKind::pattern_invalid_port);
  pattern.hostname_ = url::ascii_lowercase(host);
  return pattern;
}

bool UrlPattern::matches(const url::Url& url) const {
  return star_match(protocol_, url.scheme()) && star_match(hostname_, url.hostname()) &&
         star_match(port_, url.port_text()) && star_match(pathname_, url.pathname()) &&
         star_match(search_, url.query().value_or("")) &&
         star_match(hash_, url.fragment().value_or(""));
}

}  // namespace dornavik::config
