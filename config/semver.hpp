// Semantic Versioning 2.0.0 version texts (semver.org).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/error.hpp"

namespace dornavik::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

std::expected<SemVer, Error> parse_semver(std::string_view text);

// Canonical text: major.minor.patch[-pre][+build]. parse_semver(to_string(v)) == v.
std::string to_string(const SemVer& version);

}  // namespace dornavik::config
