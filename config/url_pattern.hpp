// URL patterns for remote execution contexts, a small subset of the WHATWG URL Pattern
// Standard's constructor strings: an absolute "scheme://host[:port][/path][?search][#hash]"
// text in which "*" matches any run of characters within its component. The pattern syntax
// beyond that (named groups ":id", regular expressions "(...)", groups "{...}", modifiers
// "?" "+" after a part, escapes, user info, IPv6 hosts) is refused when the pattern is built,
// so a grant never silently means something other than it says.
//
// Components the text leaves out: user name, password, search and hash match anything; a
// missing path means "/"; a missing port means the scheme's default port.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "config/error.hpp"
#include "url/url.hpp"

namespace dornavik::config {

class UrlPattern {
 public:
  static std::expected<UrlPattern, Error> parse(std::string_view text);

  bool matches(const url::Url& url) const;

  std::string_view protocol() const { return protocol_; }
  std::string_view hostname() const { return hostname_; }
  std::string_view port() const { return port_; }
  std::string_view pathname() const { return pathname_; }
  std::string_view search() const { return search_; }
  std::string_view hash() const { return hash_; }

 private:
  // Each component is a pattern in which only "*" is special.
  std::string protocol_;
  std::string hostname_;
  std::string port_;  // "" for the default port
  std::string pathname_;
  std::string search_ = "*";
  std::string hash_ = "*";
};

}  // namespace dornavik::config
