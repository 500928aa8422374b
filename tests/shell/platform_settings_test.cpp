#include "shell/chromium/platform_settings.hpp"

#include <gtest/gtest.h>

#include "tests/support/case_names.hpp"

#include <algorithm>
#include <map>

#include "shell/chromium/browser_process.hpp"
#include "tests/shell/test_support.hpp"

namespace dornavik::shell::chromium {
namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> arguments;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsLikeTheWebViewLoader) {
  EXPECT_EQ(split_command_line(GetParam().text), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SplitTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}},
                      SplitCase{"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                                "--autoplay-policy=no-user-gesture-required",
                                {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                                 "--autoplay-policy=no-user-gesture-required"}},
                      SplitCase{
                          "--host-resolver-rules=\"MAP dornavik.example 127.0.0.1:8443\"  --x",
                          {"--host-resolver-rules=MAP dornavik.example 127.0.0.1:8443", "--x"}},
                      SplitCase{"\"\"", {""}}, SplitCase{"a\\\"b", {"a\"b"}},
                      SplitCase{"--a=\"unclosed quote", {"--a=unclosed quote"}}),
    [](const auto& test_case) {
      return test_support::case_name(test_case.index, test_case.param.text);
    });

TEST(PlatformSettings, AreReadFromTheLoadersVariables) {
  std::map<std::string, std::string> environment = {
      {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--a --b"},
      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "/opt/browser"},
      {"WEBVIEW2_USER_DATA_FOLDER", "/tmp/profile"},
      {"WEBVIEW2_HEADLESS", "1"},
  };
  auto settings = read_platform_settings([&](const char* name) -> std::optional<std::string> {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(settings.additional_browser_arguments, "--a --b");
  EXPECT_EQ(settings.browser_executable_folder, std::filesystem::path("/opt/browser"));
  EXPECT_EQ(settings.user_data_folder, std::filesystem::path("/tmp/profile"));
  EXPECT_TRUE(settings.headless);
}

TEST(PlatformSettings, EmptyFoldersAreNoSetting) {
  auto settings = read_platform_settings(
      [](const char*) -> std::optional<std::string> { return std::string(); });
  EXPECT_FALSE(settings.browser_executable_folder.has_value());
  EXPECT_FALSE(settings.user_data_folder.has_value());
  EXPECT_FALSE(settings.headless);
}

TEST(PlatformSettings, HeadlessOnlyWhenSwitchedOn) {
  struct Case {
    std::optional<std::string> value;
    bool headless;
  };
  for (const auto& c : {Case{std::nullopt, false}, Case{"0", false}, Case{"yes", false},
                        Case{"1", true}, Case{"true", true}}) {
    auto settings = read_platform_settings([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "WEBVIEW2_HEADLESS") return c.value;
      return std::nullopt;
    });
    EXPECT_EQ(settings.headless, c.headless) << c.value.value_or("(absent)");
  }
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::ptrdiff_t index_of(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) - list.begin();
}

TEST(BrowserArguments, CarryThePipeTheProfileAndBothArgumentLists) {
  LaunchOptions options;
  options.user_data_folder = "/p/app.dornavik.masaustu";
  options.width = 1200;
  options.height = 820;
  options.webview_arguments = "--autoplay-policy=no-user-gesture-required --x=1";
  options.platform_arguments = "--x=2";
  auto arguments = browser_arguments(options);
  for (const char* expected :
       {"--remote-debugging-pipe", "--user-data-dir=/p/app.dornavik.masaustu",
        "--window-size=1200,820", "--app=data:text/html,", "--disable-popup-blocking",
        "--autoplay-policy=no-user-gesture-required"}) {
    EXPECT_TRUE(contains(arguments, expected)) << expected;
  }
  EXPECT_FALSE(contains(arguments, "--headless=new"));
  EXPECT_FALSE(contains(arguments, "--no-sandbox"));
  // The platform's setting comes last, so it wins over the web view's for the same switch.
  EXPECT_LT(index_of(arguments, "--x=1"), index_of(arguments, "--x=2"));
  EXPECT_FALSE(contains(arguments, "--remote-debugging-port"));
}

TEST(BrowserArguments, HeadlessAndRootAsAsked) {
  LaunchOptions options;
  options.headless = true;
  options.as_root = true;
  auto arguments = browser_arguments(options);
  EXPECT_TRUE(contains(arguments, "--headless=new"));
  EXPECT_TRUE(contains(arguments, "--no-sandbox"));
  EXPECT_FALSE(contains(arguments, "--app=data:text/html,"));
  EXPECT_FALSE(std::any_of(arguments.begin(), arguments.end(),
                           [](const auto& a) { return a.starts_with("--user-data-dir"); }));
}

TEST(FindBrowser, UsesTheExecutableFolderAndReportsAMissingRuntime) {
  test_support::TempFolder temp;
  PlatformSettings settings;
  settings.browser_executable_folder = temp.path();
  auto missing = find_browser(settings, "/usr/bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kMissingRuntime);

  test_support::write_file(temp.path() / "chromium", "#!/bin/sh\n", true);
  auto found = find_browser(settings, "");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, temp.path() / "chromium");
}

TEST(FindBrowser, SearchesPath) {
  test_support::TempFolder temp;
  test_support::write_file(temp.path() / "bin" / "chromium-browser", "#!/bin/sh\n", true);
  test_support::write_file(temp.path() / "other" / "chromium", "not executable");
  std::filesystem::permissions(
      temp.path() / "other" / "chromium",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string path = (temp.path() / "other").string() + "::" + (temp.path() / "bin").string();
  auto found = find_browser(PlatformSettings{}, path);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, temp.path() / "bin" / "chromium-browser");
  EXPECT_FALSE(find_browser(PlatformSettings{}, (temp.path() / "other").string()));
}

}  // namespace
}  // namespace dornavik::shell::chromium
