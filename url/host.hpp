// The host parser and the pieces it is built from. Hosts are written straight into the URL's
// serialisation: the URL record only ever needs a host's serialisation, and comparing
// serialisations is how the rest of the program tells hosts apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dornavik::url::detail {

// https://url.spec.whatwg.org/#concept-host-parser followed by
// https://url.spec.whatwg.org/#concept-host-serializer: `input` is the host text between the
// authority's delimiters (valid UTF-8, not yet percent-decoded); `is_opaque` is true for
// non-special URLs. Appends the serialised host to `out`; false for failure (then `out` may hold
// a partial host, which the caller discards with the URL).
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-opaque-host-parser, appending to `out`.
bool parse_opaque_host(std::string_view input, std::string& out);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-parser (the 32-bit address, nullopt for failure).
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-serializer, appending to `out`.
void serialize_ipv4(std::uint32_t address, std::string& out);

// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the brackets) and
// https://url.spec.whatwg.org/#concept-ipv6-serializer (appending, without the brackets).
using Ipv6Address = std::array<std::uint16_t, 8>;
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
void serialize_ipv6(const Ipv6Address& address, std::string& out);

// https://url.spec.whatwg.org/#forbidden-host-code-point and #forbidden-domain-code-point (ASCII
// only; non-ASCII code points are never forbidden).
bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

}  // namespace dornavik::url::detail
