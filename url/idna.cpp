// domain to ASCII over ICU's UTS #46 implementation.
//
// ICU's whole-domain calls rewrite their output label by label in place, which costs time
// quadratic in the number of labels that change length. So the domain is mapped once with
// ICU's UTS #46 normaliser (the whole-domain part of UTS #46 processing), split into labels,
// and each label is validated by ICU on its own; the one rule that spans labels (CheckBidi
// applies to every label once any label is right-to-left) is then applied here.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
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

using Text = std::u16string;

// The standard's options are CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, Transitional_Processing=false, VerifyDnsLength=false. ICU always
// checks hyphens and lengths, so those errors are reported but must not count.
constexpr std::uint32_t kOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE;
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's objects are built once; both are immutable and safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(kOptions, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

const UNormalizer2* uts46_mapping() {
  static const UNormalizer2* const normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* made = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return normalizer;
}

std::optional<Text> to_utf16(std::string_view utf8) {
  Text out(utf8.size(), u'\0');  // UTF-16 never needs more units than UTF-8 has bytes
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// UTS #46 mapping and normalisation of the whole domain.
std::optional<Text> map_domain(const Text& domain) {
  const UNormalizer2* normalizer = uts46_mapping();
  if (normalizer == nullptr) return std::nullopt;
  Text out(domain.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        unorm2_normalize(normalizer, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                         static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// ICU's ToUnicode of one name (a single label, or a label plus a probe label); nullopt when
// an error that counts is reported.
std::optional<Text> name_to_unicode(const Text& name) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  Text out(name.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToUnicode(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                            static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

std::vector<char32_t> code_points(const Text& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

bool starts_with_ace_prefix(const Text& label) {
  return label.size() >= 4 && (label[0] == u'x' || label[0] == u'X') &&
         (label[1] == u'n' || label[1] == u'N') && label[2] == u'-' && label[3] == u'-';
}

bool is_right_to_left(char32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
}

struct Label {
  Text ascii_form;             // the mapped label when it is ASCII, else empty
  std::vector<char32_t> text;  // the validated (decoded) label
  bool right_to_left = false;
};

// Ideographs newer than ICU 72 are replaced by a stand-in that ICU knows and that behaves
// identically under UTS #46; the originals go back in before Punycode encoding.
struct StandIns {
  char32_t stand_in = 0;
  std::vector<char32_t> originals;
};

std::optional<Text> substitute_newer_ideographs(std::string_view utf8, StandIns& stand_ins) {
  auto text = to_utf16(utf8);
  if (!text) return std::nullopt;
  const std::vector<char32_t> points = code_points(*text);
  if (std::ranges::none_of(points, detail::is_newer_ideograph)) return text;
  stand_ins.stand_in = detail::kStandInIdeographFirst;
  while (std::ranges::find(points, stand_ins.stand_in) != points.end()) {
    if (++stand_ins.stand_in > detail::kStandInIdeographLast) return std::nullopt;
  }
  Text out;
  out.reserve(text->size());
  for (char32_t c : points) {
    if (detail::is_newer_ideograph(c)) {
      stand_ins.originals.push_back(c);
      c = stand_ins.stand_in;
    }
    UChar units[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(c));
    out.append(units, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> unicode_to_ascii(std::string_view input) {
  StandIns stand_ins;
  const auto domain = substitute_newer_ideographs(detail::apply_uts46_updates(input), stand_ins);
  if (!domain) return std::nullopt;
  const auto mapped = map_domain(*domain);
  if (!mapped) return std::nullopt;

  // Convert and validate each label on its own.
  std::vector<Label> labels;
  bool bidi_domain = false;
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = std::min(mapped->find(u'.', begin), mapped->size());
    const Text raw = mapped->substr(begin, dot - begin);
    Label label;
    if (!raw.empty()) {
      const auto unicode = name_to_unicode(raw);
      if (!unicode) return std::nullopt;
      // Since Unicode 15.1 a Punycode label must not decode to another "xn--" label
      // (CheckHyphens off); ICU 72 predates that rule.
      if (starts_with_ace_prefix(raw) && starts_with_ace_prefix(*unicode)) return std::nullopt;
      label.text = code_points(*unicode);
      label.right_to_left = std::ranges::any_of(label.text, is_right_to_left);
      bidi_domain = bidi_domain || label.right_to_left;
      if (std::ranges::all_of(raw, [](char16_t c) { return c < 0x80; })) label.ascii_form = raw;
    }
    labels.push_back(std::move(label));
    if (dot == mapped->size()) break;
    begin = dot + 1;
  }

  // In a domain with a right-to-left label, every label must satisfy the Bidi rule. ICU checks
  // a right-to-left label alone already; any other label is checked next to a Hebrew probe
  // label, which makes the pair a Bidi domain name in ICU's eyes.
  if (bidi_domain) {
    for (const Label& label : labels) {
      if (label.text.empty() || label.right_to_left) continue;
      Text probe;
      for (char32_t c : label.text) {
        UChar units[2];
        int32_t n = 0;
        U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(c));
        probe.append(units, static_cast<std::size_t>(n));
      }
      probe += u".\u05D0";
      if (!name_to_unicode(probe)) return std::nullopt;
    }
  }

  std::size_t next_original = 0;
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    Label& label = labels[i];
    if (i > 0) out.push_back('.');
    if (!label.ascii_form.empty()) {
      for (char16_t c : label.ascii_form) out.push_back(static_cast<char>(c));
      continue;
    }
    if (label.text.empty()) continue;
    for (char32_t& c : label.text) {
      if (stand_ins.stand_in != 0 && c == stand_ins.stand_in) {
        if (next_original == stand_ins.originals.size()) return std::nullopt;
        c = stand_ins.originals[next_original++];
      }
    }
    const auto encoded = detail::punycode_encode(label.text);
    if (!encoded) return std::nullopt;
    out += "xn--";
    out += *encoded;
  }
  if (next_original != stand_ins.originals.size()) return std::nullopt;
  return out;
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
