// The host parser and the pieces it is built from. Hosts come back already serialised: the
// URL record only ever needs a host's serialisation, and comparing serialisations is how the
// rest of the program tells hosts apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dornavik::url::detail {

// The host parser: `input` is the host text between the authority's delimiters (valid UTF-8,
// not yet percent-decoded); `is_opaque` is true for non-special URLs. Gives the serialised
// host, or nullopt for failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// The opaque-host parser (non-special URLs).
std::optional<std::string> parse_opaque_host(std::string_view input);

// IPv4: "ends in a number", the parser (32-bit address), and the serialiser.
bool ends_in_a_number(std::string_view input);
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

// IPv6: the parser (input without the brackets) and the serialiser (without the brackets).
using Ipv6Address = std::array<std::uint16_t, 8>;
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const Ipv6Address& address);

// Forbidden host and domain code points (ASCII only; non-ASCII code points are never forbidden).
bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

}  // namespace dornavik::url::detail
