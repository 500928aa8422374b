// The runtime check through the loader, and what a user without a runtime is shown.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/fail_fast.hpp"
#include "shell/win32/folders.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/webview2/webview2_loader.hpp"
#include "shell/win32/wide_text.hpp"
#include "tests/shell/win32/child_process.hpp"

namespace dornavik::shell::win32 {
namespace {

std::filesystem::path fake_loader(const char* kind) {
  return testing::test_folder() / "fake_loader" / kind / "WebView2Loader.dll";
}

TEST(Win32RuntimeCheck, AskedThroughTheLoader) {
  struct Case {
    const char* name;
    const char* loader;
    std::optional<std::string> version;
  } cases[] = {
      {"runtime installed", "with_runtime", "120.0.2210.91"},
      {"no runtime installed", "without_runtime", std::nullopt},
      {"loader without the function", "no_function", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loader = webview2::WebView2Loader::load(fake_loader(c.loader));
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->runtime_version(), c.version);
  }
  EXPECT_FALSE(webview2::WebView2Loader::load(fake_loader("absent")));
  // The suite's programs have no loader beside them.
  EXPECT_FALSE(webview2::WebView2Loader::beside_executable());
}

struct Seen {
  TASKDIALOGCONFIG config{};
  std::wstring title, content;
  HRESULT link_answer = E_FAIL;
  HRESULT other_link_answer = E_FAIL;
};
Seen* seen = nullptr;

HRESULT WINAPI seeing_task_dialog(const TASKDIALOGCONFIG* config, int* button, int*, BOOL*) {
  seen->config = *config;
  seen->title = config->pszWindowTitle;
  seen->content = config->pszContent;
  const std::wstring link = to_wide(kRuntimeDownloadAddress);
  seen->link_answer =
      config->pfCallback(nullptr, TDN_HYPERLINK_CLICKED, 0, reinterpret_cast<LPARAM>(link.c_str()),
                         config->lpCallbackData);
  seen->other_link_answer = config->pfCallback(
      nullptr, TDN_HYPERLINK_CLICKED, 0, reinterpret_cast<LPARAM>(L"https://elsewhere.example/"),
      config->lpCallbackData);
  *button = IDCANCEL;  // Escape, or the close button
  return S_OK;
}

TEST(Win32MissingRuntimeDialog, ShowsTheTextsAndOpensOnlyItsOwnLink) {
  Seen record;
  seen = &record;
  std::vector<std::string> opened;
  show_missing_runtime_dialog(&seeing_task_dialog,
                              [&](std::string_view address) { opened.emplace_back(address); });
  seen = nullptr;
  EXPECT_EQ(record.config.cbSize, sizeof(TASKDIALOGCONFIG));
  EXPECT_EQ(record.config.hwndParent, nullptr);
  EXPECT_EQ(record.title, L"Error");
  EXPECT_EQ(record.config.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(record.config.pszMainInstruction, nullptr);
  EXPECT_EQ(record.config.dwCommonButtons, TDCBF_OK_BUTTON);
  EXPECT_EQ(record.config.dwFlags, TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION);
  EXPECT_EQ(to_utf8(record.content),
            "Could not find the WebView2 Runtime.\n\n"
            "Make sure it is installed or download it from "
            "<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
            "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
            "You may have it installed on another user account, but it is not available for "
            "this one.\n");
  EXPECT_EQ(record.link_answer, S_OK);
  EXPECT_EQ(record.other_link_answer, S_OK);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://developer.microsoft.com/en-us/microsoft-edge/webview2/");
}

TEST(Win32FailFast, WritesOneLineThenEndsWithTheFatalAppExitCode) {
  auto result = testing::run_child(testing::test_folder() / "win32_probe.exe",
                                   L"fail-fast \"first line\nsecond line\"");
  // __fastfail ends a process with STATUS_STACK_BUFFER_OVERRUN whatever its code.
  EXPECT_EQ(result.exit_code, 0xC0000409u);
  EXPECT_EQ(result.error_output, "first line second line\n");
}

// The start-up path on a system without a runtime: the dialog before any window, the link
// handed to the browser, then the fail-fast end.
TEST(Win32MissingRuntime, TellsTheUserBeforeAnyWindowThenEndsThroughFailFast) {
  auto result = testing::run_child(testing::test_folder() / "win32_probe.exe", L"missing-runtime");
  EXPECT_EQ(result.exit_code, 0xC0000409u);
  const std::string& out = result.error_output;
  for (const char* line : {
           "windows=0\n",
           "size=full\n",
           "owner=(none)\n",
           "flags=9\n",    // TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION
           "buttons=1\n",  // TDCBF_OK_BUTTON
           "title=Error\n",
           "icon=#65534\n",  // TD_ERROR_ICON
           "instruction=(none)\n",
           "content=Could not find the WebView2 Runtime.\\n\\nMake sure it is installed or "
           "download it from <A "
           "href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
           "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\\n\\nYou may have "
           "it installed on another user account, but it is not available for this one.\\n\n",
           "link answer=S_OK\n",
           "Failed to setup app: error encountered during setup hook: Could not find the webview "
           "runtime, make sure it is installed\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "in:\n" << out;
  }
  const char* log = std::getenv("DORNAVIK_OPENED_LOG");
  if (log == nullptr) return;
  bool opened = false;
  for (int attempt = 0; attempt < 600 && !opened; ++attempt) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      opened = opened || line == kRuntimeDownloadAddress;
    }
    if (!opened) Sleep(100);
  }
  EXPECT_TRUE(opened) << "the download page did not reach the browser";
}

// The same path through the program's own start-up: the dialog, the fail-fast end, and no
// profile folder made.
TEST(Win32MissingRuntime, TheProgramTellsTheUserThenEndsWithNoProfileFolderMade) {
  const char* program = std::getenv("DORNAVIK_RECORDING_PROGRAM");
  ASSERT_NE(program, nullptr) << "the suite names the program it built";
  auto local = local_app_data_folder();
  ASSERT_TRUE(local);
  const auto profile = std::filesystem::path(local->native()) / "app.dornavik.masaustu";
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);

  auto result = testing::run_child(std::filesystem::path(to_wide(program)), L"");
  EXPECT_EQ(result.exit_code, 0xC0000409u);
  for (const char* line : {"title=Error\n", "link answer=S_OK\n",
                           "Could not find the webview runtime, make sure it is installed\n",
                           "WebView2Loader.dll is missing beside the program\n"}) {
    EXPECT_NE(result.error_output.find(line), std::string::npos) << "missing: " << line << "in:\n"
                                                                 << result.error_output;
  }
  EXPECT_FALSE(std::filesystem::exists(profile, ignored));
}

// A loader that finds no runtime is a missing runtime; only a missing loader says so on
// standard error. The dialog is the same for both.
TEST(Win32MissingRuntime, TheProgramNamesTheLoaderOnlyWhenTheLoaderIsMissing) {
  const char* program = std::getenv("DORNAVIK_RECORDING_PROGRAM");
  ASSERT_NE(program, nullptr) << "the suite names the program it built";
  testing::TemporaryFolder folder;
  std::filesystem::create_directories(folder.path());
  const auto copy = folder.path() / "dornavik_recording.exe";
  std::filesystem::copy_file(std::filesystem::path(to_wide(program)), copy);
  std::filesystem::copy_file(fake_loader("without_runtime"), folder.path() / "WebView2Loader.dll");
  auto result = testing::run_child(copy, L"");
  EXPECT_EQ(result.exit_code, 0xC0000409u);
  EXPECT_NE(result.error_output.find("title=Error\n"), std::string::npos) << result.error_output;
  EXPECT_NE(result.error_output.find("Could not find the webview runtime"), std::string::npos);
  EXPECT_EQ(result.error_output.find("WebView2Loader.dll"), std::string::npos)
      << result.error_output;
}

}  // namespace
}  // namespace dornavik::shell::win32
