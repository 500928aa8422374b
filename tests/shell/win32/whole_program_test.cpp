// The shipped dornavik.exe, the build's own bytes, started whole under Wine with the fake runtime
// as the WebView2Loader.dll beside it (both copied into a folder of their own): the program's
// start-up, window, loader, environment, web view and loop as a user's system runs them. The
// fake plays the scenario the test names and writes down what it saw.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/win32/folders.hpp"
#include "shell/win32/wide_text.hpp"
#include "tests/shell/win32/child_process.hpp"

namespace dornavik::shell::win32 {
namespace {

struct Scenario {
  const char* name;
  DWORD exit_code;
  const char* error_output;  // all the program writes to standard error
  std::vector<std::string> findings;
};
void PrintTo(const Scenario& c, std::ostream* out) {
  *out << c.name;
}

class Win32WholeProgram : public ::testing::TestWithParam<Scenario> {};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_P(Win32WholeProgram, PlaysTheScenarioOnTheShippedProgram) {
  const auto& c = GetParam();
  const char* program = std::getenv("DORNAVIK_PROGRAM");
  ASSERT_NE(program, nullptr) << "the suite names the program it built";
  testing::TemporaryFolder folder;
  std::filesystem::create_directories(folder.path());
  const auto shipped = folder.path() / "dornavik.exe";
  std::filesystem::copy_file(std::filesystem::path(to_wide(program)), shipped);
  std::filesystem::copy_file(
      testing::test_folder() / "fake_loader" / "whole" / "WebView2Loader.dll",
      folder.path() / "WebView2Loader.dll");
  const auto log = folder.path() / "findings.txt";
  const char* opened_log = std::getenv("DORNAVIK_OPENED_LOG");
  const auto opened_before = opened_log ? read_file(to_wide(opened_log)) : std::string();

  SetEnvironmentVariableW(L"DORNAVIK_FAKE_SCENARIO", to_wide(c.name).c_str());
  SetEnvironmentVariableW(L"DORNAVIK_FAKE_LOG", log.c_str());
  auto result = testing::run_child(shipped, L"");
  SetEnvironmentVariableW(L"DORNAVIK_FAKE_SCENARIO", nullptr);
  SetEnvironmentVariableW(L"DORNAVIK_FAKE_LOG", nullptr);

  EXPECT_EQ(result.exit_code, c.exit_code) << std::hex << result.exit_code;
  EXPECT_EQ(result.error_output, c.error_output);
  std::vector<std::string> findings;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) findings.push_back(line);
  auto local = local_app_data_folder();
  ASSERT_TRUE(local);
  const std::string profile = to_utf8(join_ascii(*local, "app.dornavik.masaustu").wstring());
  auto expected = c.findings;
  for (auto& line : expected) {
    if (auto at = line.find("<profile folder>"); at != std::string::npos) {
      line.replace(at, std::string_view("<profile folder>").size(), profile);
    }
  }
  EXPECT_EQ(findings, expected);

  if (std::string(c.name) != "whole" || opened_log == nullptr) return;
  // The foreign navigation and the new window the user asked for went to the default browser.
  for (const char* address :
       {"https://elsewhere.example/from-the-page", "https://elsewhere.example/new-window"}) {
    bool found = false;
    for (int attempt = 0; attempt < 600 && !found; ++attempt) {
      auto opened = read_file(to_wide(opened_log)).substr(opened_before.size());
      found = opened.find(std::string(address) + "\n") != std::string::npos;
      if (!found) Sleep(100);
    }
    EXPECT_TRUE(found) << "the browser was not given " << address;
  }
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario>& named) {
  std::string name = named.param.name;
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, Win32WholeProgram,
    ::testing::Values(
        Scenario{
            "whole",
            0,
            "dornavik: an invoke arrived with a wrong invoke key and was dropped\n",
            {"scenario=whole",
             // The environment was made: the window's thread is the program's own STA.
             "user data folder=<profile folder>", "document scripts=8", "pages without scripts=0",
             "start=https://dornavik.example/app.html", "foreign navigation cancelled=yes",
             "new window=denied", "ms-msdt: given to the system=no", "invoke key found=yes",
             "ipc with the key=200 readable", "ipc with a stranger's key=403 bare",
             "ipc without a key=500 readable", "posted message answered=yes", "web views made=2",
             "navigations=2", "last navigation=https://dornavik.example/app.html", "escaped=0",
             "refused=0", "user closes the window=now"}},
        Scenario{"close-in-creation", 0, "", {"scenario=close-in-creation"}},
        Scenario{"creation-fails",
                 0xC0000409u,
                 "Failed to setup app: error encountered during setup hook: cannot create the "
                 "WebView2 environment (0x80004005)\n",
                 {"scenario=creation-fails"}},
        Scenario{"browser-gone",
                 0xC0000409u,
                 "the web view's browser process ended 4 times; the program gives up\n",
                 {"scenario=browser-gone"}},
        Scenario{"renderer-gone",
                 0xC0000409u,
                 "the page's renderer process ended 4 times; the program gives up\n",
                 {"scenario=renderer-gone"}}),
    scenario_name);

}  // namespace
}  // namespace dornavik::shell::win32
