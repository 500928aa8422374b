#include "config/semver.hpp"

#include <limits>

namespace dornavik::config {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// <numeric identifier> ::= "0" | <positive digit> [<digits>]
std::expected<std::uint64_t, ErrorKind> parse_core_number(std::string_view text) {
  if (text.empty()) return std::unexpected(ErrorKind::version_missing_part);
  if (!all_digits(text)) return std::unexpected(ErrorKind::version_not_a_number);
  if (text.size() > 1 && text.front() == '0')
    return std::unexpected(ErrorKind::version_leading_zero);
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::unexpected(ErrorKind::version_overflow);
    value = value * 10 + digit;
  }
  return value;
}

// Splits a dot-separated identifier list. Pre-release identifiers that are all digits are
// numeric identifiers and so may not carry leading zeros; build identifiers may.
std::expected<std::vector<std::string>, ErrorKind> parse_identifiers(std::string_view text,
                                                                     bool numeric_rule) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) return std::unexpected(ErrorKind::version_empty_identifier);
    for (char c : id) {
      if (!is_identifier_char(c)) return std::unexpected(ErrorKind::version_invalid_character);
    }
    if (numeric_rule && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return std::unexpected(ErrorKind::version_leading_zero);
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

std::expected<SemVer, ErrorKind> parse_version(std::string_view text) {
  // Build metadata starts at the first "+"; a pre-release at the first "-" before it (hyphens
  // are identifier characters, so later ones belong to the identifiers).
  std::string_view build_text;
  bool has_build = false;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }

  SemVer version;
  std::uint64_t* const core[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if (i < 2 && dot == std::string_view::npos)
      return std::unexpected(ErrorKind::version_missing_part);
    if (i == 2 && dot != std::string_view::npos)
      return std::unexpected(ErrorKind::version_extra_part);
    auto number = parse_core_number(text.substr(0, dot));
    if (!number) return std::unexpected(number.error());
    *core[i] = *number;
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }

  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return std::unexpected(ids.error());
    version.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return std::unexpected(ids.error());
    version.build = std::move(*ids);
  }
  return version;
}

}  // namespace

std::expected<SemVer, Error> parse_semver(std::string_view text) {
  auto version = parse_version(text);
  if (!version) return std::unexpected(Error{version.error(), std::string(text)});
  return *std::move(version);
}

std::string to_string(const SemVer& version) {
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  auto append = [&out](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return out;
}

}  // namespace dornavik::config
