// The one error of the configuration layer: what went wrong, and the text it went wrong on.
// Every failure here is found while compiled-in data is built, before any page runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dornavik::config {

enum class ErrorKind : std::uint8_t {
  // Glob patterns over labels.
  glob_unterminated_class,  // "[" without its "]"
  glob_reversed_range,      // "[z-a]"
  // URL patterns of remote execution contexts.
  pattern_not_absolute,        // no "scheme://" at the start
  pattern_unsupported_syntax,  // pattern syntax beyond "*" wildcards
  pattern_invalid_character,   // a byte a serialised URL never holds (space, control, non-ASCII)
  pattern_invalid_port,        // a port that is neither digits up to 65535 nor "*"
  // Semantic Versioning texts.
  version_missing_part,       // fewer than three core numbers, or an empty one
  version_extra_part,         // a fourth core number
  version_not_a_number,       // a core part with a non-digit
  version_leading_zero,       // "01" as a core number or numeric pre-release identifier
  version_overflow,           // a core number beyond 64 bits
  version_empty_identifier,   // "1.0.0-", "1.0.0-a..b", "1.0.0+"
  version_invalid_character,  // an identifier character outside [0-9A-Za-z-]
  // The application context's compiled-in constants.
  frontend_location,  // the frontend location did not parse
  package_version,    // the package version did not parse
};

std::string_view describe(ErrorKind kind);

struct Error {
  ErrorKind kind;
  std::string subject;  // the pattern, version or location text that was refused

  std::string_view message() const { return describe(kind); }
};

}  // namespace dornavik::config
