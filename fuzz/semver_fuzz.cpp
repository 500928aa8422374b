// libFuzzer target for the semantic-version parser: any text gives a version or an error, never
// a crash; a version's canonical text parses back to the same version and is the input itself
// whenever the input was accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/semver.hpp"

namespace {

using dornavik::config::parse_semver;
using dornavik::config::SemVer;

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

void check_identifiers(const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (id.empty()) __builtin_trap();
    for (char c : id) {
      if (!is_identifier_char(c)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = parse_semver(text);
  if (!version) return 0;
  check_identifiers(version->pre_release);
  check_identifiers(version->build);
  // Accepted texts are already canonical: the grammar has one spelling per version.
  const std::string canonical = to_string(*version);
  if (canonical != text) __builtin_trap();
  const auto again = parse_semver(canonical);
  if (!again || *again != *version) __builtin_trap();
  return 0;
}
