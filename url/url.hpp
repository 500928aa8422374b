// A URL parsed, serialised and compared by the WHATWG URL Standard, so that the shell and the
// web view never disagree about which host a page is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dornavik::url {

class Parser;

enum class ParseError : std::uint8_t {
  failure,  // the standard's "return failure" (validation errors alone are not failures)
};

// An origin (https://html.spec.whatwg.org/multipage/browsers.html#concept-origin): either a
// (scheme, host, port) tuple or opaque. Opaque origins equal nothing, not even themselves, which is
// what "same origin" means for them.
class Origin {
 public:
  static Origin opaque() { return Origin{}; }
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return opaque_; }
  std::string_view scheme() const { return scheme_; }
  std::string_view host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // "null" for an opaque origin, else scheme://host[:port].
  std::string serialize() const;

  friend bool operator==(const Origin& a, const Origin& b);

 private:
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
};

// A URL record (https://url.spec.whatwg.org/#concept-url) held as its serialisation
// (https://url.spec.whatwg.org/#concept-url-serializer). Immutable; every accessor returns a view
// into the serialisation.
class Url {
 public:
  // The serialisation (href).
  std::string_view href() const { return href_; }

  // Components as the URL record holds them.
  std::string_view scheme() const;  // "https"
  std::string_view username() const;
  std::string_view password() const;
  std::optional<std::string_view> host() const;      // serialised host; nullopt for a null host
  std::optional<std::uint16_t> port() const;         // nullopt when absent or the default port
  std::string_view path() const;                     // serialised path ("/a/b", or the opaque path)
  std::optional<std::string_view> query() const;     // without "?"
  std::optional<std::string_view> fragment() const;  // without "#"
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return special_; }

  // Getters of the URL API, shaped as the conformance data names them.
  std::string_view protocol() const;  // scheme + ":"
  std::string_view host_and_port() const;
  std::string_view hostname() const;
  std::string port_text() const;
  std::string_view pathname() const { return path(); }
  std::string_view search() const;  // "" or "?" + query, "" for an empty query
  std::string_view hash() const;    // "" or "#" + fragment, "" for an empty fragment

  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;  // writes href_ and the offsets as it parses

  std::string href_;
  // Offsets into href_. The layout of the serialisation is fixed by the standard
  // (scheme ":" ["//" [userinfo "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]),
  // so a handful of boundaries recover every component without copies.
  std::size_t scheme_end_ = 0;  // index of ':'
  std::size_t username_begin_ = 0, username_end_ = 0;
  std::size_t password_begin_ = 0, password_end_ = 0;
  std::size_t host_begin_ = 0, host_end_ = 0;
  std::size_t port_end_ = 0;        // end of ":port" (== host_end_ without a port)
  std::size_t path_begin_ = 0;      // after a "/." that keeps "//" paths from reading as hosts
  std::size_t query_begin_ = 0;     // index of '?' when has_query_
  std::size_t fragment_begin_ = 0;  // index of '#' when has_fragment_, else href_.size()
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// The basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser) without state
// override. Total: any byte string gives a URL or a failure; invalid UTF-8 is decoded with U+FFFD
// as the web does.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// Whether a scheme is one a web page is fetched over: "http" or "https" (a parsed URL's scheme
// is already lower-case).
constexpr bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// Host parsing pieces the conformance data exercises on their own.
// domain to ASCII with the standard's options (beStrict false); nullopt on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace dornavik::url
