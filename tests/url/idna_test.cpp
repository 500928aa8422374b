// UTS #46 ToASCII under the URL Standard's options against the Unicode Consortium's own test
// file for Unicode 17, plus the pieces under it: Punycode and normalisation.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/utf8_encode.hpp"
#include "url/idna.hpp"
#include "url/idna_nfc.hpp"
#include "url/punycode.hpp"
#include "url/url.hpp"

namespace {

using dornavik::test_support::append_utf8;
using dornavik::url::detail::punycode_decode;
using dornavik::url::detail::punycode_encode;
using dornavik::url::detail::uts46_to_ascii;
using dornavik::url::detail::idna::to_nfc;

const std::string kUnicodeDataDir = std::string(DORNAVIK_SOURCE_DIR) + "/tests/data/unicode";

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A column with its \uXXXX and \x{XXXX} escapes resolved; nullopt when it escapes a surrogate.
std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = 0;
    if (text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
      c = static_cast<char32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else if (text.compare(i, 3, "\\x{") == 0) {
      const auto close = text.find('}', i);
      c = static_cast<char32_t>(std::stoul(text.substr(i + 3, close - i - 3), nullptr, 16));
      i = close;
    } else {
      out.push_back(text[i]);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
    append_utf8(c, out);
  }
  return out == "\"\"" ? "" : out;
}

// The status codes of a column such as "[B5, B6]", without those the options switch off.
std::set<std::string> errors_of(const std::string& column) {
  static const std::set<std::string> kSwitchedOff = {"V2", "V3", "U1", "A4_1", "A4_2", "X4_2"};
  std::set<std::string> out;
  std::string code;
  for (char c : column) {
    if (c == '[' || c == ' ') continue;
    if (c == ',' || c == ']') {
      if (!code.empty() && !kSwitchedOff.contains(code)) out.insert(code);
      code.clear();
      continue;
    }
    code.push_back(c);
  }
  return out;
}

TEST(Uts46ToAscii, EveryLineOfTheUnicode17TestFile) {
  std::ifstream file(kUnicodeDataDir + "/IdnaTestV2-17.0.0.txt", std::ios::binary);
  ASSERT_TRUE(file) << "IdnaTestV2-17.0.0.txt missing";
  std::size_t checked = 0;
  std::string line;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    if (trim(line).empty()) continue;
    std::vector<std::string> columns;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ';');) columns.push_back(trim(field));
    ASSERT_GE(columns.size(), 5U) << line;
    const auto source = unescape(columns[0]);
    if (!source) continue;  // an unpaired surrogate
    // Blank columns inherit: toUnicode from the source, toAsciiN from toUnicode, and the
    // toAsciiN status from the toUnicode status.
    const auto to_unicode = columns[1].empty() ? source : unescape(columns[1]);
    const auto expected = columns[3].empty() ? to_unicode : unescape(columns[3]);
    const std::string status = columns[4].empty() ? columns[2] : columns[4];
    ASSERT_TRUE(expected) << line;
    SCOPED_TRACE("line: " + line);
    ++checked;
    const auto actual = uts46_to_ascii(*source);
    if (!errors_of(status).empty()) {
      EXPECT_FALSE(actual.has_value()) << "converted to " << *actual;
    } else {
      EXPECT_EQ(actual, expected);
      // ToASCII of an ASCII result is that result: its Punycode labels decode and validate.
      if (actual) {
        EXPECT_EQ(uts46_to_ascii(*actual), actual);
      }
    }
  }
  EXPECT_GT(checked, 6000U);
}

// Characters assigned after Unicode 15.0, and those whose mapping changed since, give the hosts
// the browser engine gives them (recorded from Chromium by url/tools/record_chromium_hosts.mjs).
TEST(ChromiumHosts, CodePointsNewOrChangedSinceUnicode15ParseAsInChromium) {
  std::ifstream file(kUnicodeDataDir + "/chromium-hosts-since-unicode-15.tsv", std::ios::binary);
  ASSERT_TRUE(file) << "chromium-hosts-since-unicode-15.tsv missing";
  std::size_t checked = 0;
  std::size_t disagreements = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string code_point, before, expected;
    std::getline(fields, code_point, '\t');
    std::getline(fields, before, '\t');
    std::getline(fields, expected, '\t');
    std::string input = "https://" + before;
    append_utf8(static_cast<char32_t>(std::stoul(code_point, nullptr, 16)), input);
    const auto url = dornavik::url::parse(input + "/");
    const std::string actual = url ? std::string(url->hostname()) : "!failure";
    ++checked;
    if (actual != expected && ++disagreements <= 20) {
      ADD_FAILURE() << "U+" << code_point << " after \"" << before << "\": " << actual
                    << ", Chromium " << expected;
    }
  }
  EXPECT_EQ(disagreements, 0U);
  EXPECT_GT(checked, 20000U);
}

struct PunycodeCase {
  const char* name;
  std::u32string decoded;
  std::string encoded;
};

// Samples of RFC 3492 section 7.1 and edge cases of the digits and the delimiter.
const PunycodeCase kPunycodeCases[] = {
    {"Arabic",
     U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
     U"\u064A\u061F",
     "egbpdaj6bu4bxfgehfvwxn"},
    {"Chinese", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587",
     "ihqwcrb4cv8a8dqg056pqjye"},
    {"MixedWithBasic", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
    {"BasicOnly", U"abc", "abc-"},
    {"SupplementaryPlane", U"\U0001F600", "e28h"},
    {"Empty", U"", ""},
};

class Punycode : public testing::TestWithParam<PunycodeCase> {};

TEST_P(Punycode, EncodesAndDecodes) {
  std::string encoded;
  ASSERT_TRUE(punycode_encode(GetParam().decoded, encoded));
  // The encoder writes basic characters as given and digits in lower case.
  std::string lowered = GetParam().encoded;
  for (std::size_t i = lowered.rfind('-') == std::string::npos ? 0 : lowered.rfind('-');
       i < lowered.size(); ++i) {
    lowered[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[i])));
  }
  EXPECT_EQ(encoded, lowered);
  EXPECT_EQ(punycode_decode(GetParam().encoded), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Rfc3492, Punycode, testing::ValuesIn(kPunycodeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A long label with repeated code points, basic ones between them and code points out of order:
// the coder counts positions in a tree rather than walking the label, so every count matters.
TEST(PunycodeLongLabel, RoundTrips) {
  std::u32string label;
  for (char32_t k = 0; k < 20000; ++k) {
    label.push_back(0x4E00 + (k * 7919) % 3001);
    if (k % 5 == 0) label.push_back(U'a' + k % 26);
    if (k % 11 == 0) label.push_back(0x1F600 + k % 50);
  }
  std::string encoded;
  ASSERT_TRUE(punycode_encode(label, encoded));
  EXPECT_EQ(punycode_decode(encoded), label);
}

struct BadPunycodeCase {
  const char* name;
  std::string encoded;
};

const BadPunycodeCase kBadPunycodeCases[] = {
    {"DigitOutsideTheAlphabet", "a-b!"},
    {"TruncatedNumber", "9"},
    {"Overflow", "99999999999"},
    {"BeyondUnicode", "en32g"},  // U+110000
    {"Surrogate", "ib9b"},       // U+D800
    {"NonAsciiBeforeTheDelimiter", "\xC3\xA9-a"},
};

class BadPunycode : public testing::TestWithParam<BadPunycodeCase> {};

TEST_P(BadPunycode, IsRejected) {
  EXPECT_EQ(punycode_decode(GetParam().encoded), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Malformed, BadPunycode, testing::ValuesIn(kBadPunycodeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct NfcCase {
  const char* name;
  std::u32string input;
  std::u32string nfc;
};

const NfcCase kNfcCases[] = {
    {"ComposesBaseAndMark", U"e\u0301", U"\u00E9"},
    {"ReordersMarksByClass", U"a\u0301\u0323", U"\u1EA1\u0301"},
    {"BlockedMarkStaysApart", U"a\u0301\u0301", U"\u00E1\u0301"},
    {"SingletonIsReplaced", U"\u212B", U"\u00C5"},
    {"ExcludedCompositeStaysDecomposed", U"\u0958", U"\u0915\u093C"},
    {"HangulSyllableFromJamo", U"\u1100\u1161\u11A8", U"\uAC01"},
    {"HangulSyllablePlusTrailingJamo", U"\uAC00\u11A8", U"\uAC01"},
    {"LeadingMarkHasNoStarter", U"\u0301e", U"\u0301e"},
    {"StartersComposeAcrossNothing", U"\u0B47\u0B3E", U"\u0B4B"},
};

class Nfc : public testing::TestWithParam<NfcCase> {};

TEST_P(Nfc, Normalises) {
  EXPECT_EQ(to_nfc(GetParam().input), GetParam().nfc);
}

INSTANTIATE_TEST_SUITE_P(Samples, Nfc, testing::ValuesIn(kNfcCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
