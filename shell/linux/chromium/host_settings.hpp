// The Chromium host's own settings. Like WebView2's loader, the host reads them from the
// environment, under names that mirror the loader's; the program itself reads none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::shell::chromium {

// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: browser flags added after the web view's own.
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: the folder holding the browser ("chromium") to use.
// WEBVIEW2_USER_DATA_FOLDER: the profile folder, used instead of the one the shell prepared.
// WEBVIEW2_HEADLESS: "1" or "true" runs the browser without a window of its own (tests, CI).
struct HostSettings {
  std::string additional_browser_arguments;
  std::optional<std::filesystem::path> browser_executable_folder;
  std::optional<std::filesystem::path> user_data_folder;
  bool headless = false;
};

using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

HostSettings read_host_settings(const EnvironmentReader& environment);
HostSettings read_host_settings();

// Splits command-line text the way WebView2 reads its additional browser arguments: spaces and
// tabs separate arguments, double quotes group text and are removed, and a backslash escapes
// a double quote.
std::vector<std::string> split_command_line(std::string_view text);

}  // namespace dornavik::shell::chromium
