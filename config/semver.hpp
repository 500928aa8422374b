// Semantic Versioning 2.0.0 version texts (semver.org).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

enum class SemVerError : std::uint8_t {
  missing_part,       // fewer than three core numbers, or an empty one
  extra_part,         // a fourth core number
  not_a_number,       // a core part with a non-digit
  leading_zero,       // "01" as a core number or numeric pre-release identifier
  overflow,           // a core number beyond 64 bits
  empty_identifier,   // "1.0.0-", "1.0.0-a..b", "1.0.0+"
  invalid_character,  // an identifier character outside [0-9A-Za-z-]
};

std::expected<SemVer, SemVerError> parse_semver(std::string_view text);

// Canonical text: major.minor.patch[-pre][+build]. parse_semver(to_string(v)) == v.
std::string to_string(const SemVer& version);

}  // namespace dornavik::config
