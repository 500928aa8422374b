/*
 * Maps each kind of configuration error to a fixed English sentence, which Error::message passes
 * on. The refused text is not part of the sentence; it stays in the error's subject.
 */
#include "config/error.hpp"

namespace dornavik::config {

std::string_view describe(ErrorKind kind) {
  // There is no default case, so compilers that check switches over enums can warn when a new
  // ErrorKind has no text here. The returned views point at string literals and stay valid for the
  // whole run.
  switch (kind) {
    case ErrorKind::glob_unterminated_class:
      return "glob pattern has a '[' without its ']'";
    case ErrorKind::glob_reversed_range:
      return "glob pattern has a character range whose end is before its start";
    case ErrorKind::pattern_not_absolute:
      return "URL pattern must start with a scheme followed by \"://\"";
    case ErrorKind::pattern_unsupported_syntax:
      return "URL pattern uses syntax beyond \"*\" wildcards";
    case ErrorKind::pattern_invalid_character:
      return "URL pattern holds a space, control or non-ASCII character";
    case ErrorKind::pattern_invalid_port:
      return "URL pattern has a port that is neither a number up to 65535 nor \"*\"";
    case ErrorKind::version_missing_part:
      return "version has fewer than three numbers, or an empty one";
    case ErrorKind::version_extra_part:
      return "version has more than three numbers before its pre-release or build";
    case ErrorKind::version_not_a_number:
      return "version has a part that is not a number";
    case ErrorKind::version_leading_zero:
      return "version has a number with a leading zero";
    case ErrorKind::version_overflow:
      return "version has a number beyond 64 bits";
    case ErrorKind::version_empty_identifier:
      return "version has an empty pre-release or build identifier";
    case ErrorKind::version_invalid_character:
      return "version has an identifier character outside [0-9A-Za-z-]";
    case ErrorKind::frontend_location:
      // build_context also uses this kind when the URL has no host or the start page does not
      // resolve.
      return "the frontend location is not a valid URL";
    case ErrorKind::package_version:
      return "the package version is not a Semantic Versioning 2.0.0 version";
  }
  // Reached only by a value that is none of the enumerators.
  return "invalid configuration";
}

}  // namespace dornavik::config
