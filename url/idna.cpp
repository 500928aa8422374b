// domain to ASCII over ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "url/code_points.hpp"
#include "url/host.hpp"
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

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> unicode_to_ascii(std::string_view input) {
  const std::string updated = detail::apply_uts46_updates(input);
  const std::string_view domain = updated;
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
        static_cast<int32_t>(std::min<std::size_t>(out.size(), INT32_MAX)), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    if ((info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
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
