// Origins of URLs and their comparison.
#include <string>
#include <utility>

#include "url/url.hpp"

namespace dornavik::url {

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin o;
  o.opaque_ = false;
  o.scheme_ = std::move(scheme);
  o.host_ = std::move(host);
  o.port_ = port;
  return o;
}

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Origin::serialize() const {
  if (opaque_) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

// https://html.spec.whatwg.org/multipage/browsers.html#same-origin
bool operator==(const Origin& a, const Origin& b) {
  // Each opaque origin is unique; this value type cannot tell two of them apart, so it treats
  // none as equal, which is the safe answer for "same origin".
  if (a.opaque_ || b.opaque_) return false;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL made by a page carries that page's origin in its path.
    const auto inner = parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return Origin::opaque();
  }
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    return Origin::tuple(std::string(s), std::string(hostname()), port_);
  }
  return Origin::opaque();
}

}  // namespace dornavik::url
