// The WHATWG URL test data of web-platform-tests, run case by case through the parser.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "url/url.hpp"

namespace {

using dornavik::url::parse;
using nlohmann::json;

// The data holds a few lone surrogates ("\\ud900"), which JSON readers outside JavaScript
// reject. A browser turns such a string into a USVString before parsing, so each lone
// surrogate becomes U+FFFD here too.
std::string replace_lone_surrogates(const std::string& text) {
  const auto escape_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stol(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    const long unit = escape_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escape_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out.append("\\ufffd");
        i += 5;
      }
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.append("\\ufffd");
      i += 5;
      continue;
    }
    out.append(text, i, 2);  // any other escape, including "\\\\"
    ++i;
  }
  return out;
}

json load(const std::string& name) {
  std::ifstream file(std::string(DORNAVIK_CONFORMANCE_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()), nullptr, false);
}

// Inputs of urltestdata.json that this parser is known to get wrong, each with the reason.
// Empty: every case passes.
const std::set<std::string> kKnownUrlGaps = {};

// Inputs of toascii.json and IdnaTestV2.json known to fail, each with the reason. Empty:
// every case passes.
const std::set<std::string> kKnownIdnaGaps = {};

TEST(UrlConformance, UrlTestData) {
  const json cases = load("urltestdata.json");
  ASSERT_TRUE(cases.is_array()) << "urltestdata.json missing or malformed";
  std::size_t checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;  // comments
    const std::string input = c.at("input").get<std::string>();
    if (kKnownUrlGaps.contains(input)) continue;
    SCOPED_TRACE("input: " + input +
                 (c.at("base").is_string() ? "  base: " + c.at("base").get<std::string>() : ""));
    ++checked;

    std::optional<dornavik::url::Url> base;
    if (c.at("base").is_string()) {
      auto parsed_base = parse(c.at("base").get<std::string>());
      if (!parsed_base) {
        EXPECT_TRUE(c.value("failure", false)) << "base failed to parse";
        continue;
      }
      base = std::move(*parsed_base);
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    EXPECT_EQ(url->href(), c.at("href").get<std::string>());
    EXPECT_EQ(url->protocol(), c.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), c.at("username").get<std::string>());
    EXPECT_EQ(url->password(), c.at("password").get<std::string>());
    EXPECT_EQ(url->host_and_port(), c.at("host").get<std::string>());
    EXPECT_EQ(url->hostname(), c.at("hostname").get<std::string>());
    EXPECT_EQ(url->port_text(), c.at("port").get<std::string>());
    EXPECT_EQ(url->pathname(), c.at("pathname").get<std::string>());
    EXPECT_EQ(url->search(), c.at("search").get<std::string>());
    EXPECT_EQ(url->hash(), c.at("hash").get<std::string>());
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin().serialize(), c.at("origin").get<std::string>());
    }
    // The serialisation is a fixed point: parsing it again gives the same URL.
    const auto again = parse(url->href());
    if (!again) {
      ADD_FAILURE() << "href did not parse again: " << url->href();
      continue;
    }
    EXPECT_EQ(again->href(), url->href());
  }
  EXPECT_GT(checked, 0U);
}

// toascii.json and IdnaTestV2.json both give a host and its expected ASCII form (null for
// failure); they are checked through the URL parser as web-platform-tests does.
void check_hosts(const std::string& file) {
  const json cases = load(file);
  ASSERT_TRUE(cases.is_array()) << file << " missing or malformed";
  std::size_t checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c.at("input").get<std::string>();
    // An empty host cannot be written into an https URL; the parser tests cover that.
    if (input.empty() || kKnownIdnaGaps.contains(input)) continue;
    SCOPED_TRACE(file + " input: " + input);
    ++checked;
    const auto url = parse("https://" + input + "/x");
    if (c.at("output").is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    const std::string output = c.at("output").get<std::string>();
    if (!url) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    EXPECT_EQ(url->host_and_port(), output);
    EXPECT_EQ(url->hostname(), output);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + output + "/x");
  }
  EXPECT_GT(checked, 0U);
}

TEST(UrlConformance, ToAscii) {
  check_hosts("toascii.json");
}

TEST(UrlConformance, IdnaTestV2) {
  check_hosts("IdnaTestV2.json");
}

}  // namespace
