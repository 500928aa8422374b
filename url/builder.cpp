/*
 * Joins a parsed record into one href string, noting the offsets that bound its components as it
 * goes. Each offset is the string's length at that moment, so appends and assignments must keep
 * their order.
 */
#include <string>

#include "url/record.hpp"
#include "url/scheme.hpp"

namespace dornavik::url {

Url UrlBuilder::build(const detail::Record& r) {
  Url url;
  std::string& out = url.href_;
  // The 16 spare bytes cover the delimiters and a five-digit port, 13 bytes at most.
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() +
              (r.host ? r.host->size() : 0) + r.path.size() + (r.query ? r.query->size() : 0) +
              (r.fragment ? r.fragment->size() : 0) + 16);
  out += r.scheme;
  url.scheme_end_ = out.size();
  out += ':';
  url.special_ = detail::is_special_scheme(r.scheme);
  url.opaque_path_ = r.opaque_path;
  if (r.host) {
    out += "//";
    url.username_begin_ = out.size();
    if (!r.username.empty() || !r.password.empty()) {
      out += r.username;
      url.username_end_ = out.size();
      url.password_begin_ = url.password_end_ = out.size();
      if (!r.password.empty()) {
        out += ':';
        url.password_begin_ = out.size();
        out += r.password;
        url.password_end_ = out.size();
      }
      out += '@';
    } else {
      url.username_end_ = url.password_begin_ = url.password_end_ = out.size();
    }
    url.has_host_ = true;
    url.host_begin_ = out.size();
    out += *r.host;
    url.host_end_ = out.size();
    if (r.port) {
      out += ':';
      out += std::to_string(*r.port);
    }
    url.port_ = r.port;
    url.port_end_ = out.size();
  } else {
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
        url.host_begin_ = url.host_end_ = url.port_end_ = out.size();
    // Without a host, a path starting with an empty segment would read back as an authority.
    if (!r.opaque_path && r.path.starts_with("//")) out += "/.";
  }
  // Taken after any "/.", which stays outside the path: a:/.//b has port_end_ 2 and path_begin_ 4.
  url.path_begin_ = out.size();
  out += r.path;
  // Points at the "?" itself; has_query_ tells an empty query from none.
  url.query_begin_ = out.size();
  if (r.query) {
    url.has_query_ = true;
    out += '?';
    out += *r.query;
  }
  url.fragment_begin_ = out.size();
  if (r.fragment) {
    url.has_fragment_ = true;
    out += '#';
    out += *r.fragment;
  }
  return url;
}

}  // namespace dornavik::url
