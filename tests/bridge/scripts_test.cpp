// Composition of the page scripts: what is inserted where, and what the switches change. How
// the scripts behave in a page is tested in a browser (tests/js).
#include "bridge/scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace dornavik::bridge {
namespace {

// Counts matches that do not overlap: after a hit the search goes on past its last byte, so "aa"
// is found once in "aaa". The needle must not be empty, or `pos` would stay where it is and the
// loop would not end.
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

bool any_contains(const std::vector<std::string>& scripts, std::string_view needle) {
  for (const auto& s : scripts) {
    if (s.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The punctuation in this key needs no JSON escape (there is no quote, backslash or control
// character), so the expected literal is just the key between double quotes. A count of exactly
// one fails both when the key is missing and when it is put in twice. The second check fails if a
// placeholder with that prefix is left unfilled.
TEST(TransportScript, HoldsTheKeyOnceAsAJsonLiteral) {
  const std::string key = "a.-:+=^!/*?&<>()[]{}@";
  const std::string script = transport_script(key);
  EXPECT_EQ(count(script, "\"" + key + "\""), 1u);
  EXPECT_EQ(script.find("__DORNAVIK_"), std::string::npos);
}

struct Switches {
  bool link_click;
  bool freeze_prototype;
  std::string_view scheme;
};

class Composition : public ::testing::TestWithParam<Switches> {};

TEST_P(Composition, OrderWrappingAndSwitches) {
  const Switches sw = GetParam();
  const std::string transport = transport_script("key");
  const auto scripts = initialization_scripts({.window_label = "main",
                                               .webview_label = "main",
                                               .freeze_prototype = sw.freeze_prototype,
                                               .inject_link_click_script = sw.link_click,
                                               .custom_protocol_scheme = sw.scheme,
                                               .transport_script = transport});
  // first, transport, metadata, core bundle, then the plugins in registration order.
  const std::vector<std::string_view> plugins_marks = {"plugin:opener|open_url", "delimiter",
                                                       "__VELQO_EVENT_PLUGIN_INTERNALS__",
                                                       "data-velqo-drag-region"};
  // The link click script is the first plugin, so leaving it out shortens the list by one and
  // moves the others up.
  const std::size_t plugin_count = sw.link_click ? 4 : 3;
  // Fatal, because the indexes below run up to 3 + plugin_count and would read past the end of a
  // shorter vector.
  ASSERT_EQ(scripts.size(), 4 + plugin_count);
  EXPECT_NE(scripts[0].find("'isVelqo'"), std::string::npos);
  EXPECT_EQ(scripts[1], transport);
  EXPECT_NE(scripts[2].find("metadata"), std::string::npos);
  EXPECT_NE(scripts[3].find("'invoke'"), std::string::npos);
  for (std::size_t i = 0; i < plugin_count; ++i) {
    const std::string& plugin = scripts[4 + i];
    EXPECT_TRUE(plugin.starts_with("(function () { ")) << i;
    EXPECT_TRUE(plugin.ends_with(" })();")) << i;
    // The offset skips the first mark when the link click script is absent: with the switch off, i
    // = 0 looks in scripts[4] for plugins_marks[1], "delimiter".
    EXPECT_NE(plugin.find(plugins_marks[i + (sw.link_click ? 0 : 1)]), std::string::npos) << i;
  }
  EXPECT_EQ(any_contains(scripts, "plugin:opener|open_url"), sw.link_click);
  EXPECT_EQ(any_contains(scripts, "Object.freeze(Object.prototype)"), sw.freeze_prototype);
  // The quotes are part of the needle, so "http" does not match inside "https" or inside an
  // address.
  EXPECT_EQ(count(scripts[3], "\"" + std::string(sw.scheme) + "\""), 1u);
  EXPECT_FALSE(any_contains(scripts, "__DORNAVIK_"));
}

// The four sets cross the two switches, while the scheme moves with `freeze_prototype`: http when
// unfrozen, https when frozen. The lambda's text becomes part of the test name, where GoogleTest
// takes only letters, digits and underscores and wants no duplicates; the first set gives
// "no_link_click_unfrozen_http".
INSTANTIATE_TEST_SUITE_P(Switches, Composition,
                         ::testing::Values(Switches{false, false, "http"},
                                           Switches{true, false, "http"},
                                           Switches{false, true, "https"},
                                           Switches{true, true, "https"}),
                         [](const auto& test_case) {
                           const Switches& s = test_case.param;
                           return std::string(s.link_click ? "link_click" : "no_link_click") +
                                  (s.freeze_prototype ? "_frozen_" : "_unfrozen_") +
                                  std::string(s.scheme);
                         });

struct LabelCase {
  std::string_view name;
  std::string window_label;
  std::string webview_label;
  std::string window_literal;
  std::string webview_literal;
};

// The third label is itself the text of a placeholder. Filling in the window label first and then
// replacing over the whole result would turn it into "main", so the expected literal still spells
// the placeholder. U+2028 is expected unescaped, which JSON allows.
TEST(MetadataScript, LabelsBecomeJsonLiterals) {
  const std::vector<LabelCase> cases = {
      {"plain", "main", "main", "\"main\"", "\"main\""},
      {"quotes, backslash and line breaks", "a\"b\\c\nd", "e\u2028f", "\"a\\\"b\\\\c\\nd\"",
       "\"e\u2028f\""},
      {"a label that spells the other placeholder is not filled in again",
       "__DORNAVIK_WEBVIEW_LABEL__", "main", "\"__DORNAVIK_WEBVIEW_LABEL__\"", "\"main\""},
      {"invalid UTF-8 is replaced, not dropped",
       std::string("x\xff"
                   "y"),
       "\xc3", "\"x\uFFFDy\"", "\"\uFFFD\""},
  };
  const std::string transport = transport_script("key");
  for (const auto& c : cases) {
    const auto scripts = initialization_scripts({.window_label = c.window_label,
                                                 .webview_label = c.webview_label,
                                                 .transport_script = transport});
    const std::string& metadata = scripts.at(2);
    // The needle runs up to the closing brace, so stray text after the literal fails the check as
    // well as a wrong escape does.
    EXPECT_NE(metadata.find("currentWindow: { label: " + c.window_literal + " }"),
              std::string::npos)
        << c.name << "\n"
        << metadata;
    EXPECT_NE(metadata.find("currentWebview: { label: " + c.webview_literal + " }"),
              std::string::npos)
        << c.name << "\n"
        << metadata;
  }
}

}  // namespace
}  // namespace dornavik::bridge
