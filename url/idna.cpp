// Domain to ASCII: UTS #46 processing over the tables generated from Unicode 17 data.
#include "url/idna.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/ascii.hpp"
#include "url/host.hpp"
#include "url/idna_nfc.hpp"
#include "url/idna_properties.hpp"
#include "url/idna_validity.hpp"
#include "url/punycode.hpp"
#include "url/url.hpp"

namespace dornavik::url {
namespace detail {
namespace {

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_ace_prefix(std::string_view label) {
  return label.size() >= 4 && label.starts_with("xn--");
}

// UTF-8 to code points, checked: nullopt for anything but well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > bytes.size()) return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

// One label after the conversion step: its Unicode form, and whether it was Punycode.
struct Label {
  std::u32string text;
  bool from_punycode = false;
};

// The conversion step for a label of the mapped, normalised domain: an "xn--" label must be
// ASCII and decode to a non-ASCII label. Gives nullopt for an error.
std::optional<Label> convert(std::u32string_view label) {
  const bool ace = label.size() >= 4 && label.substr(0, 4) == U"xn--";
  if (!ace) return Label{std::u32string(label), false};
  std::string encoded;
  encoded.reserve(label.size() - 4);
  for (char32_t c : label.substr(4)) {
    if (c >= 0x80) return std::nullopt;
    encoded.push_back(static_cast<char>(c));
  }
  auto decoded = punycode_decode(encoded);
  if (!decoded || std::ranges::all_of(*decoded, [](char32_t c) { return c < 0x80; })) {
    return std::nullopt;  // also the empty label
  }
  return Label{std::move(*decoded), true};
}

// Validation and serialisation of the converted labels.
std::optional<std::string> finish(const std::vector<Label>& labels) {
  bool bidi_domain = false;
  for (const Label& label : labels) {
    if (label.text.empty()) continue;
    if (!idna::is_valid_label(label.text, label.from_punycode)) return std::nullopt;
    bidi_domain = bidi_domain || idna::has_right_to_left(label.text);
  }
  if (bidi_domain) {
    for (const Label& label : labels) {
      if (!label.text.empty() && !idna::satisfies_bidi_rule(label.text)) return std::nullopt;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    const std::u32string& text = labels[i].text;
    if (std::ranges::all_of(text, [](char32_t c) { return c < 0x80; })) {
      for (char32_t c : text) out.push_back(static_cast<char>(c));
      continue;
    }
    out += "xn--";
    if (!punycode_encode(text, out)) return std::nullopt;
  }
  return out;
}

// An ASCII domain maps to its lower-case form and is already normalised, so only its "xn--"
// labels need the tables.
std::optional<std::string> ascii_to_ascii(std::string_view domain) {
  std::string lowered(domain.size(), '\0');
  std::ranges::transform(domain, lowered.begin(), ascii_lower);
  bool any_ace = false;
  for (std::size_t begin = 0; begin <= lowered.size();) {
    const std::size_t dot = std::min(lowered.find('.', begin), lowered.size());
    any_ace = any_ace || has_ace_prefix(std::string_view(lowered).substr(begin, dot - begin));
    begin = dot + 1;
  }
  if (!any_ace) return lowered;
  std::vector<Label> labels;
  for (std::size_t begin = 0; begin <= lowered.size();) {
    const std::size_t dot = std::min(lowered.find('.', begin), lowered.size());
    const std::u32string label(lowered.begin() + static_cast<std::ptrdiff_t>(begin),
                               lowered.begin() + static_cast<std::ptrdiff_t>(dot));
    auto converted = convert(label);
    if (!converted) return std::nullopt;
    labels.push_back(std::move(*converted));
    begin = dot + 1;
  }
  return finish(labels);
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  if (is_ascii(domain)) return ascii_to_ascii(domain);
  const auto input = decode_utf8(domain);
  if (!input) return std::nullopt;

  // Map, then normalise the whole domain.
  std::u32string mapped;
  mapped.reserve(input->size() + 8);
  for (char32_t c : *input) {
    if (c < 0x80) {
      mapped.push_back(static_cast<char32_t>(ascii_lower(static_cast<char>(c))));
      continue;
    }
    const idna::Mapping mapping = idna::mapping_of(c);
    switch (mapping.status) {
      case idna::Mapping::Status::valid:
        mapped.push_back(c);
        break;
      case idna::Mapping::Status::ignored:
        break;
      case idna::Mapping::Status::disallowed:
        return std::nullopt;  // an error whatever else happens
      case idna::Mapping::Status::mapped:
        if (mapping.text == nullptr) {
          mapped.push_back(mapping.single);
        } else {
          mapped.append(mapping.text, mapping.length);
        }
        break;
    }
  }
  const std::u32string normalized = idna::to_nfc(mapped);

  std::vector<Label> labels;
  const std::u32string_view rest(normalized);
  for (std::size_t begin = 0; begin <= rest.size();) {
    const std::size_t dot = std::min(rest.find(U'.', begin), rest.size());
    auto converted = convert(rest.substr(begin, dot - begin));
    if (!converted) return std::nullopt;
    labels.push_back(std::move(*converted));
    begin = dot + 1;
  }
  return finish(labels);
}

}  // namespace detail

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (detail::is_ascii(domain)) {
    // An ASCII domain is only lower-cased, even when a label looks like Punycode that does not
    // decode: browsers leave such hosts alone, and the conformance data agrees.
    result.resize(domain.size());
    std::ranges::transform(domain, result.begin(), ascii_lower);
  } else {
    auto converted = detail::uts46_to_ascii(domain);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  if (std::ranges::any_of(result, detail::is_forbidden_domain_code_point)) return std::nullopt;
  return result;
}

}  // namespace dornavik::url
