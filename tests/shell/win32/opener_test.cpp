#include "shell/win32/system_opener.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace dornavik::shell::win32 {
namespace {

TEST(Win32Opener, ReadsTheSchemeAsAUrlParserDoes) {
  struct Case {
    const char* name;
    const char* address;
    std::optional<std::string> scheme;
  } cases[] = {
      {"https", "https://example.com/", "https"},
      {"upper case", "HTTPS://example.com/", "https"},
      {"mail", "mailto:someone@example.com", "mailto"},
      {"plus, minus and dot", "a+b-c.d:x", "a+b-c.d"},
      {"drive letter", "C:\\Windows\\notepad.exe", "c"},
      {"bare name", "calc.exe", std::nullopt},
      {"leading space", " https://example.com/", std::nullopt},
      {"digit first", "1http://example.com/", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(address_scheme(c.address), c.scheme);
  }
}

// Nothing but web, mail and telephone addresses leaves the program; none of these reaches the
// system, so none can start a program or reach a file share.
TEST(Win32Opener, RefusesWhatMayNotBeHandedOut) {
  struct Case {
    const char* name;
    std::string address;
  } cases[] = {
      {"script address", "javascript:alert(1)"},
      {"file address", "file:///C:/windows/system32/calc.exe"},
      {"settings handler", "ms-settings:privacy"},
      {"troubleshooter handler", "ms-msdt:/id PCWDiagnostic"},
      {"search handler", "search-ms:query=x&crumb=location:\\\\evil\\share"},
      {"data address", "data:text/html,<p>x</p>"},
      {"blank page", "about:blank"},
      {"program path", "C:\\windows\\system32\\calc.exe"},
      {"share path", "\\\\server\\share\\setup.exe"},
      {"bare program", "calc.exe"},
      {"null character", std::string("https://example.com/\0calc.exe", 29)},
  };
  SystemOpener opener;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = opener.open(c.address, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, static_cast<int>(ERROR_ACCESS_DENIED));
  }
  auto quoted = opener.open("https://example.com/\" --evil", std::string_view("notepad.exe"));
  EXPECT_FALSE(quoted);
}

// Under Wine, ShellExecuteExW hands web addresses to the browsers that the registry value
// HKCU\Software\Wine\WineBrowser\Browsers lists; the suite lists one that writes them down.
TEST(Win32Opener, HandsAWebAddressToTheSystemsBrowser) {
  const char* log = std::getenv("DORNAVIK_OPENED_LOG");
  if (log == nullptr) GTEST_SKIP() << "not under the suite's Wine set-up";
  const std::string address =
      "https://example.com/opened?from=" + std::to_string(GetCurrentProcessId());
  SystemOpener opener;
  auto opened = opener.open(address, std::nullopt);
  ASSERT_TRUE(opened) << opened.error().message;
  // The browser is started, not waited for; its line turns up once it has run.
  bool found = false;
  for (int attempt = 0; attempt < 600 && !found; ++attempt) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) found = found || line == address;
    if (!found) Sleep(100);
  }
  EXPECT_TRUE(found) << "the browser was not given " << address;
}

// Inside a web view's event the rules only decide: the hand-out waits for the loop, and an
// address refused is refused at once, with nothing queued.
TEST(Win32Opener, HandsOutOnTheLoopAfterTheCallerReturns) {
  std::vector<std::function<void()>> queued;
  SystemOpener opener([&](std::function<void()> task) { queued.push_back(std::move(task)); });
  EXPECT_TRUE(opener.open("https://example.com/later", std::nullopt).has_value());
  EXPECT_EQ(queued.size(), 1u);
  EXPECT_FALSE(opener.open("file:///C:/Windows/notepad.exe", std::nullopt).has_value());
  EXPECT_EQ(queued.size(), 1u);
}

}  // namespace
}  // namespace dornavik::shell::win32
