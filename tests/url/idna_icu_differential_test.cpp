// Our UTS #46 against ICU's, code point by code point. ICU 72 knows Unicode 15.0, so the test
// covers every code point assigned there, except those whose IDNA mapping changed since
// (listed from the data by url/tools/generate_idna_tables.mjs).
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/utf8_encode.hpp"
#include "url/idna.hpp"

namespace {

using dornavik::test_support::utf8;
using dornavik::url::detail::uts46_to_ascii;

// The URL Standard's options; ICU always checks hyphens and lengths, so those errors do not count.
constexpr std::uint32_t kOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

class IcuUts46 {
 public:
  IcuUts46() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(kOptions, &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~IcuUts46() {
    if (idna_ != nullptr) uidna_close(idna_);
  }
  IcuUts46(const IcuUts46&) = delete;
  IcuUts46& operator=(const IcuUts46&) = delete;

  bool ready() const { return idna_ != nullptr; }

  std::optional<std::string> to_ascii(const std::string& domain) const {
    char out[256];
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna_, domain.data(), static_cast<int32_t>(domain.size()), out, sizeof out, &info, &status);
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(length));
  }

 private:
  UIDNA* idna_ = nullptr;
};

// The ranges of idna-mapping-changes-15.0-17.0.txt ("first..last" in hexadecimal).
std::vector<std::pair<char32_t, char32_t>> changed_since_unicode_15() {
  std::ifstream file(std::string(DORNAVIK_SOURCE_DIR) +
                     "/tests/data/unicode/idna-mapping-changes-15.0-17.0.txt");
  std::vector<std::pair<char32_t, char32_t>> out;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto dots = line.find("..");
    out.emplace_back(static_cast<char32_t>(std::stoul(line.substr(0, dots), nullptr, 16)),
                     static_cast<char32_t>(std::stoul(line.substr(dots + 2), nullptr, 16)));
  }
  return out;
}

std::string describe(const std::optional<std::string>& result) {
  return result ? "\"" + *result + "\"" : "failure";
}

struct Form {
  const char* name;
  const char* before;  // written ahead of the code point
};

class IcuDifferential : public testing::TestWithParam<Form> {};

TEST_P(IcuDifferential, AgreesOnEveryCodePointAssignedInUnicode15) {
  const IcuUts46 icu;
  ASSERT_TRUE(icu.ready());
  const auto changed = changed_since_unicode_15();
  ASSERT_FALSE(changed.empty()) << "list of changed code points missing";
  std::size_t compared = 0;
  std::size_t disagreements = 0;
  auto next_change = changed.begin();
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    while (next_change != changed.end() && next_change->second < c) ++next_change;
    if (next_change != changed.end() && next_change->first <= c) continue;
    if ((c >= 0xD800 && c <= 0xDFFF) || u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED) {
      continue;
    }
    const std::string domain = GetParam().before + utf8(c);
    const auto ours = uts46_to_ascii(domain);
    const auto theirs = icu.to_ascii(domain);
    ++compared;
    if (ours != theirs && ++disagreements <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": ours "
                    << describe(ours) << ", ICU " << describe(theirs);
    }
  }
  EXPECT_EQ(disagreements, 0U) << "of " << compared;
  EXPECT_GT(compared, 140000U);
}

INSTANTIATE_TEST_SUITE_P(Labels, IcuDifferential,
                         testing::Values(Form{"Alone", ""}, Form{"AfterALetter", "a"}),
                         [](const testing::TestParamInfo<Form>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
