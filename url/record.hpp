// The URL record the parser fills in, and its serialisation into an immutable Url.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "url/url.hpp"

namespace dornavik::url {

namespace detail {

struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised
  std::optional<std::uint16_t> port;
  // The path serialised: "/" before each segment, or the opaque path itself. Keeping it as one
  // string makes "shorten" a truncation and copying a base's path a single append.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

}  // namespace detail

class UrlBuilder {
 public:
  // The URL serialiser, recording where each component lands.
  static Url build(const detail::Record& record);
};

}  // namespace dornavik::url
