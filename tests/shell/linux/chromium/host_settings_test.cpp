/*
 * Checks the steps that lead from settings to a running Chromium: settings are read through a
 * lookup function, argument text is split and merged into one browser command line, and the
 * profile and the executable are examined on disk. The first two parts work on plain values, so
 * their tests set no real environment variables and start no browser. The disk checks run in
 * temporary folders, with real symlinks, permissions and process ids. Much of what is tested is
 * precedence: which of two settings, rules or places wins when both are given.
 */
#include "shell/linux/chromium/host_settings.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/case_names.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "shell/linux/chromium/browser_process.hpp"
#include "src/main_window.hpp"
#include "tests/shell/test_support.hpp"

namespace dornavik::shell::chromium {
namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> arguments;
};

// Each case runs as a test of its own, so one wrong split does not hide the others.
class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, SplitsLikeTheWebViewLoader) {
  EXPECT_EQ(split_command_line(GetParam().text), GetParam().arguments);
}

// Blank text gives no argument at all, while a pair of quotes gives one empty argument. Quotes
// group and are dropped, even in the middle of a word: --a="unclosed quote" without its closing
// quote runs to the end of the text and becomes the single argument --a=unclosed quote. A
// backslash before a quote keeps the quote as a character.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Split,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}},
                      SplitCase{"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
                                "Prerender2 --autoplay-policy=no-user-gesture-required",
                                {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
                                 "Prerender2",
                                 "--autoplay-policy=no-user-gesture-required"}},
                      SplitCase{
                          "--host-resolver-rules=\"MAP dornavik.example 127.0.0.1:8443\"  --x",
                          {"--host-resolver-rules=MAP dornavik.example 127.0.0.1:8443", "--x"}},
                      SplitCase{"\"\"", {""}}, SplitCase{"a\\\"b", {"a\"b"}},
                      SplitCase{"--a=\"unclosed quote", {"--a=unclosed quote"}}),
    [](const auto& test_case) {
      // GoogleTest accepts only letters, digits and underscores in a test name and wants each name
      // once; the raw command lines meet neither rule by themselves, so the index goes along with
      // the text.
      return test_support::case_name(test_case.index, test_case.param.text);
    });

TEST(HostSettings, AreReadFromTheLoadersVariables) {
  std::map<std::string, std::string> environment = {
      {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--a --b"},
      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "/opt/browser"},
      {"WEBVIEW2_USER_DATA_FOLDER", "/tmp/profile"},
      {"WEBVIEW2_HEADLESS", "1"},
  };
  // The lookup tells an absent variable (nullopt) from one that is present but empty; the next
  // test depends on that difference.
  auto settings = read_host_settings([&](const char* name) -> std::optional<std::string> {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(settings.additional_browser_arguments, "--a --b");
  EXPECT_EQ(settings.browser_executable_folder, std::filesystem::path("/opt/browser"));
  EXPECT_EQ(settings.user_data_folder, std::filesystem::path("/tmp/profile"));
  EXPECT_TRUE(settings.headless);
}

// Here every variable is present and empty. The folders must stay unset instead of becoming an
// empty path, which would count as a chosen folder.
TEST(HostSettings, EmptyFoldersAreNoSetting) {
  auto settings =
      read_host_settings([](const char*) -> std::optional<std::string> { return std::string(); });
  EXPECT_FALSE(settings.browser_executable_folder.has_value());
  EXPECT_FALSE(settings.user_data_folder.has_value());
  EXPECT_FALSE(settings.headless);
}

TEST(HostSettings, HeadlessOnlyWhenSwitchedOn) {
  struct Case {
    std::optional<std::string> value;
    bool headless;
  };
  for (const auto& c : {Case{std::nullopt, false}, Case{"0", false}, Case{"yes", false},
                        Case{"1", true}, Case{"true", true}}) {
    auto settings = read_host_settings([&](const char* name) -> std::optional<std::string> {
      // The name arrives as a C string, so it is wrapped in a string_view; a bare == would compare
      // pointers, not text.
      if (std::string_view(name) == "WEBVIEW2_HEADLESS") return c.value;
      return std::nullopt;
    });
    EXPECT_EQ(settings.headless, c.headless) << c.value.value_or("(absent)");
  }
}

// Compares whole arguments, so a switch with a value has to be given with that value, as in
// "--window-size=1200,820".
bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An item that is not in the list gives the list's size, one past the last valid index.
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
        "--window-size=1200,820", "--app=data:text/html,",
        "--autoplay-policy=no-user-gesture-required"}) {
    EXPECT_TRUE(contains(arguments, expected)) << expected;
  }
  // The browser's own pop-up blocker stays on: a script acting on its own gets no window.
  EXPECT_FALSE(contains(arguments, "--disable-popup-blocking"));
  // Neither headless nor as_root was set above, so this pins their defaults: a visible window and
  // the sandbox kept on.
  EXPECT_FALSE(contains(arguments, "--headless=new"));
  EXPECT_FALSE(contains(arguments, "--no-sandbox"));
  // The platform's setting comes last, so it wins over the web view's for the same switch.
  EXPECT_LT(index_of(arguments, "--x=1"), index_of(arguments, "--x=2"));
  EXPECT_FALSE(contains(arguments, "--remote-debugging-port"));
  // The fixed switches come from a text file with notes and blank lines; neither reaches the
  // browser, which would take a stray word for an address to open.
  for (const auto& argument : arguments) EXPECT_TRUE(argument.starts_with("--")) << argument;
}

// Chromium reads the last of a repeated switch only: a caller's resolver rules or disabled
// features are folded in behind ours instead of replacing them.
TEST(BrowserArguments, TheIpcHostResolvesNowhereAndNothingLoadsAheadWhateverTheCallerAdds) {
  // The last two fields hold what is expected after the equals sign of each merged switch, not
  // what the caller passes in.
  struct Case {
    std::string_view name;
    std::string platform_arguments;
    std::string rules;
    std::string features;
  };
  const std::string ours_rules(kIpcResolverRule);
  const std::string ours_features(kDisabledFeatures);
  // The quotes in the added rules keep "MAP host address" together as one argument and are gone
  // from the expected value. Rules are joined with a comma and a space, features with a comma
  // alone: adding Foo gives our list followed by ",Foo".
  const Case cases[] = {
      {"nothing added", "", ours_rules, ours_features},
      {"rules added", R"(--host-resolver-rules="MAP dornavik.example 127.0.0.1:8443")",
       ours_rules + ", MAP dornavik.example 127.0.0.1:8443", ours_features},
      {"rules that would map ipc", R"(--host-resolver-rules="MAP ipc.localhost 127.0.0.1")",
       ours_rules + ", MAP ipc.localhost 127.0.0.1", ours_features},
      {"features added", "--disable-features=Foo", ours_rules, ours_features + ",Foo"},
  };
  for (const auto& c : cases) {
    LaunchOptions options;
    options.platform_arguments = c.platform_arguments;
    auto arguments = browser_arguments(options);
    auto count = [&](std::string_view prefix) {
      return std::count_if(arguments.begin(), arguments.end(),
                           [&](const auto& a) { return a.starts_with(prefix); });
    };
    // Finding the merged switch is not enough: a second one behind it would override it, so there
    // must be exactly one.
    EXPECT_EQ(count("--host-resolver-rules="), 1) << c.name;
    EXPECT_EQ(count("--disable-features="), 1) << c.name;
    EXPECT_TRUE(contains(arguments, "--host-resolver-rules=" + c.rules)) << c.name;
    EXPECT_TRUE(contains(arguments, "--disable-features=" + c.features)) << c.name;
  }
  // Our rule has to open the list, because the third case puts a competing rule for the same host
  // behind it.
  EXPECT_TRUE(ours_rules.starts_with("MAP ipc.localhost ~NOTFOUND"));
  // The web view's own arguments, which WebView2 gets too, switch prerendering off here as well.
  LaunchOptions shared;
  shared.webview_arguments = std::string(program::kBrowserArguments);
  EXPECT_TRUE(contains(browser_arguments(shared),
                       "--disable-features=" + ours_features +
                           ",msWebOOUI,msPdfOOUI,msSmartScreenProtection,Prerender2"));
}

// No profile folder is set here, so no --user-data-dir may appear, whatever its value; hence the
// search by prefix. Headless also drops the --app switch that the windowed start carries.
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

// A second start must not start a second browser on the first one's profile: that browser would
// hand its window to the first and end. The lock names a host and a process.
TEST(ProfileInUse, OnlyWhileTheLockNamesALiveProcessOfThisMachine) {
  // One byte is held back from gethostname, so the zeroed buffer stays terminated even if the name
  // is cut short.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // Yields a process id that did exist but has ended. The child leaves through _exit, so it runs
  // none of the test program's exit handlers, and the parent reaps it, since an unreaped child
  // would keep its entry in the process table.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  // Must come before the wait: with -1 from a failed fork, waitpid would wait for any child.
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  struct Case {
    std::string_view name;
    std::optional<std::string> lock;
    bool in_use;
  };
  // On a host called box, with this test as process 42, "box-42" means in use. The case of another
  // machine uses the same live id, so only the host part can make it free.
  const Case cases[] = {
      {"no lock", std::nullopt, false},
      {"a live process here", std::string(host) + "-" + std::to_string(::getpid()), true},
      {"an ended process here", std::string(host) + "-" + std::to_string(ended), false},
      {"a process of another machine", "elsewhere.example-" + std::to_string(::getpid()), false},
      {"no process id", std::string(host) + "-", false},
  };
  for (const auto& c : cases) {
    test_support::TempFolder profile;
    // The lock's content is the link's target text, which names no existing file. A check that
    // follows the link would find nothing there.
    if (c.lock) std::filesystem::create_symlink(*c.lock, profile.path() / "SingletonLock");
    EXPECT_EQ(profile_in_use(profile.path()), c.in_use) << c.name;
  }
}

// A start address a service worker could serve passes no interception of the page's, so the
// navigation must not be sent before the set-up is answered.
TEST(ServiceWorkers, AreAssumedWhereverTheProfileCouldHoldThem) {
  // Without a known profile folder the answer has to be the cautious one, yes. A known folder is
  // judged by its content, and one that does not exist yet counts as empty and is no error.
  EXPECT_TRUE(may_have_service_workers(std::nullopt));
  test_support::TempFolder profile;
  EXPECT_FALSE(may_have_service_workers(profile.path()));
  EXPECT_FALSE(may_have_service_workers(profile.path() / "not made yet"));
  std::filesystem::create_directories(profile.path() / "Default" / "Service Worker");
  EXPECT_TRUE(may_have_service_workers(profile.path()));
}

TEST(FindBrowser, UsesTheExecutableFolderAndReportsAMissingRuntime) {
  test_support::TempFolder temp;
  HostSettings settings;
  settings.browser_executable_folder = temp.path();
  // A configured folder replaces the search path: the result must be missing even on a machine
  // with a browser in /usr/bin.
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
  // Takes away every execute bit, so the file has the right name but cannot be run.
  std::filesystem::permissions(
      temp.path() / "other" / "chromium",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The unusable file comes first, then an empty entry between the two colons, then the folder
  // with the real match. The search has to pass over the first two and go on.
  std::string path = (temp.path() / "other").string() + "::" + (temp.path() / "bin").string();
  auto found = find_browser(HostSettings{}, path);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, temp.path() / "bin" / "chromium-browser");
  EXPECT_FALSE(find_browser(HostSettings{}, (temp.path() / "other").string()));
}

}  // namespace
}  // namespace dornavik::shell::chromium
