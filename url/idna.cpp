// domain to ASCII over ICU's UTS #46 implementation.
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/code_points.hpp"
#include "url/host.hpp"
#include "url/punycode.hpp"
#include "url/url.hpp"
#include "url/uts46_updates.hpp"

namespace dornavik::url {
namespace {

// The standard's options are CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, Transitional_Processing=false, VerifyDnsLength=false. ICU always
// checks hyphens and lengths, so those errors are reported but must not count.
constexpr std::uint32_t kOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE;
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
  // Built once; ICU's UTS #46 object is immutable and safe to share between threads.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(kOptions, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

using IcuConversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                  UErrorCode*);

// One of ICU's UTS #46 conversions of a whole domain; nullopt when an error that counts is
// reported.
std::optional<std::string> convert(IcuConversion conversion, std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = conversion(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && detail::ascii_lower(label[0]) == 'x' &&
         detail::ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

std::vector<std::string_view> split_labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  std::size_t begin = 0;
  for (std::size_t dot = domain.find('.'); dot != std::string_view::npos;
       dot = domain.find('.', begin)) {
    labels.push_back(domain.substr(begin, dot - begin));
    begin = dot + 1;
  }
  labels.push_back(domain.substr(begin));
  return labels;
}

// Since Unicode 15.1 a Punycode label must not decode to another "xn--" label (CheckHyphens
// off). ICU 72 predates that rule, so the output's ACE labels are decoded and checked here.
bool has_nested_ace_label(std::string_view ascii) {
  for (std::string_view label : split_labels(ascii)) {
    if (!starts_with_ace_prefix(label)) continue;
    // ICU has validated the label already; only what it decodes to is in question.
    const auto decoded = convert(uidna_nameToUnicodeUTF8, label);
    if (decoded && starts_with_ace_prefix(*decoded)) return true;
  }
  return false;
}

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  std::uint8_t encoded[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(encoded, n, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

// ToASCII for a domain holding ideographs newer than ICU 72: each is replaced by a stand-in
// ideograph ICU knows and that behaves identically, ICU validates and maps the result, the
// originals are put back into its Unicode form, and the labels are Punycode-encoded here.
std::optional<std::string> to_ascii_with_stand_ins(const std::vector<char32_t>& domain) {
  char32_t stand_in = detail::kStandInIdeographFirst;
  while (std::ranges::find(domain, stand_in) != domain.end()) {
    if (++stand_in > detail::kStandInIdeographLast) return std::nullopt;
  }
  std::vector<char32_t> originals;
  std::string substituted;
  for (char32_t c : domain) {
    if (detail::is_newer_ideograph(c)) {
      originals.push_back(c);
      c = stand_in;
    }
    append_utf8(substituted, c);
  }
  const auto ascii = convert(uidna_nameToASCII_UTF8, substituted);
  if (!ascii || has_nested_ace_label(*ascii)) return std::nullopt;
  const auto unicode = convert(uidna_nameToUnicodeUTF8, substituted);
  if (!unicode) return std::nullopt;

  std::vector<char32_t> mapped = code_points(*unicode);
  std::size_t next = 0;
  for (char32_t& c : mapped) {
    if (c != stand_in) continue;
    if (next == originals.size()) return std::nullopt;
    c = originals[next++];
  }
  if (next != originals.size()) return std::nullopt;

  std::string out;
  std::vector<char32_t> label;
  for (std::size_t i = 0; i <= mapped.size(); ++i) {
    if (i < mapped.size() && mapped[i] != U'.') {
      label.push_back(mapped[i]);
      continue;
    }
    if (std::ranges::all_of(label, [](char32_t c) { return c < 0x80; })) {
      for (char32_t c : label) out.push_back(static_cast<char>(c));
    } else {
      const auto encoded = detail::punycode_encode(label);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    }
    if (i < mapped.size()) out.push_back('.');
    label.clear();
  }
  return out;
}

std::optional<std::string> unicode_to_ascii(std::string_view input) {
  const std::string domain = detail::apply_uts46_updates(input);
  const std::vector<char32_t> points = code_points(domain);
  if (std::ranges::any_of(points, detail::is_newer_ideograph)) {
    return to_ascii_with_stand_ins(points);
  }
  auto ascii = convert(uidna_nameToASCII_UTF8, domain);
  if (!ascii || has_nested_ace_label(*ascii)) return std::nullopt;
  return ascii;
}

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // An ASCII domain is only lower-cased, even when a label looks like Punycode that does not
    // decode: browsers leave such hosts alone, and so the standard's ToASCII is skipped here.
    result.resize(domain.size());
    std::ranges::transform(domain, result.begin(), detail::ascii_lower);
  } else {
    auto converted = unicode_to_ascii(domain);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  if (std::ranges::any_of(result, detail::is_forbidden_domain_code_point)) return std::nullopt;
  return result;
}

}  // namespace dornavik::url
