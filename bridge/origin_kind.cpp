#include "bridge/origin_kind.hpp"

#include <string>

namespace dornavik::bridge {
config::CallOrigin classify_origin(const url::Url& origin, const url::Url& frontend_location,
                                   std::span<const std::string_view> custom_protocols) {
  // The shell's content address takes the origin's scheme when that is https and is http
  // otherwise, so only an http or https origin can share its scheme.
  const bool content_scheme = url::is_web_scheme(origin.scheme());
  const std::string_view host = origin.host().value_or(std::string_view{});

  if (content_scheme && origin.host() && host == "velqo.localhost") return config::LocalOrigin{};

  if (url::is_web_scheme(frontend_location.scheme()) &&
      origin.scheme() == frontend_location.scheme() && origin.host() == frontend_location.host() &&
      origin.port() == frontend_location.port()) {
    return config::LocalOrigin{};
  }

  if (content_scheme && origin.host()) {
    constexpr std::string_view kSuffix = ".localhost";
    if (host.ends_with(kSuffix)) {
      const std::string_view name = host.substr(0, host.size() - kSuffix.size());
      for (std::string_view protocol : custom_protocols) {
        if (name == protocol) return config::LocalOrigin{};
      }
    }
  }
  return config::RemoteOrigin{origin};
}

}  // namespace dornavik::bridge
