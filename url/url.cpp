// Component accessors: views into the serialisation. The getters of the URL API follow
// https://url.spec.whatwg.org/#urlutils-members (href, protocol, host, hostname, port, pathname,
// search, hash).
#include "url/url.hpp"

#include <string>

namespace dornavik::url {

std::string_view Url::scheme() const {
  return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::optional<std::uint16_t> Url::port() const {
  return port_;
}

std::string_view Url::path() const {
  return std::string_view(href_).substr(path_begin_, query_begin_ - path_begin_);
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return std::string_view(href_).substr(query_begin_ + 1, fragment_begin_ - query_begin_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(fragment_begin_ + 1);
}

std::string_view Url::protocol() const {
  return std::string_view(href_).substr(0, scheme_end_ + 1);
}

std::string_view Url::host_and_port() const {
  if (!has_host_) return {};
  return std::string_view(href_).substr(host_begin_, port_end_ - host_begin_);
}

std::string_view Url::hostname() const {
  return host().value_or(std::string_view{});
}

std::string Url::port_text() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string_view Url::search() const {
  if (!has_query_ || fragment_begin_ - query_begin_ <= 1) return {};
  return std::string_view(href_).substr(query_begin_, fragment_begin_ - query_begin_);
}

std::string_view Url::hash() const {
  if (!has_fragment_ || href_.size() - fragment_begin_ <= 1) return {};
  return std::string_view(href_).substr(fragment_begin_);
}

}  // namespace dornavik::url
