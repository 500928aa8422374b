// The browser's "preload pages" setting, switched off in its profile before it starts: the rest of
// the browser's own file is kept, and a file it could not read itself is replaced.
#include "shell/linux/chromium/browser_preferences.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tests/shell/test_support.hpp"

namespace dornavik::shell::chromium {
namespace {

using nlohmann::json;

TEST(BrowserPreferences, PreloadingIsOffAndTheRestIsKept) {
  struct Case {
    const char* name;
    const char* text;
    json expected;
  };
  const Case cases[] = {
      {"no file yet", "", {{"net", {{"network_prediction_options", 2}}}}},
      {"the browser's own",
       R"({"net":{"network_prediction_options":0,"other":true},"profile":{"name":"x"}})",
       {{"net", {{"network_prediction_options", 2}, {"other", true}}},
        {"profile", {{"name", "x"}}}}},
      {"net of the wrong type",
       R"({"net":[1],"a":1})",
       {{"net", {{"network_prediction_options", 2}}}, {"a", 1}}},
      {"not an object", "[1,2]", {{"net", {{"network_prediction_options", 2}}}}},
      {"cut short", R"({"net":{"network_pred)", {{"net", {{"network_prediction_options", 2}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::parse(without_preloading(c.text)), c.expected) << c.name;
  }
}

TEST(BrowserPreferences, TheProfilesFileIsWrittenAndAFolderInTheWayIsAnError) {
  test_support::TempFolder profile;
  ASSERT_TRUE(switch_off_preloading(profile.path()));
  auto file = preferences_file(profile.path());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(json::parse(text)["net"]["network_prediction_options"], 2);
  // Written again, it stays as it is.
  EXPECT_TRUE(switch_off_preloading(profile.path()));

  // The file written first and then moved into place cannot be made: nothing is replaced.
  test_support::TempFolder blocked;
  std::filesystem::create_directories(preferences_file(blocked.path()).parent_path() /
                                      "Preferences.dornavik");
  EXPECT_FALSE(switch_off_preloading(blocked.path()));
  EXPECT_FALSE(std::filesystem::exists(preferences_file(blocked.path())));
}

}  // namespace
}  // namespace dornavik::shell::chromium
