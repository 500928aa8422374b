#include "shell/linux/chromium/window_record_check.hpp"

#include <cstddef>

namespace dornavik::shell::chromium {

namespace {

using enum FieldAnswer;

constexpr std::string_view kNoIcon =
    "the window has the desktop's icon: the browser takes none from its DevTools client";
constexpr std::string_view kTitle = "the window shows the page's own title";
// Chromium's own --class switch would rename the window for the desktop (its launcher entry and
// anything that finds the window by class), which the class asked for here was never meant to do.
constexpr std::string_view kClass = "the browser names its windows' class itself";
constexpr std::string_view kMinSize = "the browser's window has no minimum size";

struct Boolean {
  std::string_view field;
  bool WebviewSettings::*member;
  bool honoured;
  FieldAnswer otherwise;
  std::string_view why_not;
};

// The web view's rows. `honoured` is what the browser does with this host's switches (the
// fixed ones in browser_switches.txt turn off pinch zoom and swipe navigation).
constexpr Boolean kWebviewRows[] = {
    {"webview.visible", &WebviewSettings::visible, true, refused,
     "the browser shows every window it opens"},
    {"webview.status_bar", &WebviewSettings::status_bar, true, left_to_browser,
     "the browser shows a link's address while the pointer is over it"},
    {"webview.default_context_menus", &WebviewSettings::default_context_menus, true, refused,
     "the browser's context menu cannot be switched off"},
    {"webview.developer_tools", &WebviewSettings::developer_tools, true, left_to_browser,
     "the browser's developer tools cannot be switched off"},
    {"webview.zoom_control", &WebviewSettings::zoom_control, true, left_to_browser,
     "keyboard and mouse-wheel zoom cannot be switched off"},
    {"webview.pinch_zoom", &WebviewSettings::pinch_zoom, false, refused,
     "pinch zoom is off in every browser of this host (--disable-pinch)"},
    {"webview.scripts", &WebviewSettings::scripts, true, refused,
     "the page bridge is scripts: a page without them has no bridge"},
    {"webview.browser_accelerator_keys", &WebviewSettings::browser_accelerator_keys, true, refused,
     "the browser's own keys cannot be switched off"},
    {"webview.general_autofill", &WebviewSettings::general_autofill, true, refused,
     "the browser's autofill cannot be switched off"},
    {"webview.password_autosave", &WebviewSettings::password_autosave, true, left_to_browser,
     "the browser offers to save passwords"},
    {"webview.swipe_navigation", &WebviewSettings::swipe_navigation, false, refused,
     "swipe navigation is off in every browser of this host (--overscroll-history-navigation=0)"},
    {"webview.non_client_region_support", &WebviewSettings::non_client_region_support, false,
     left_to_browser, "the browser's window keeps its own frame: app-region does nothing"},
    {"webview.file_drop", &WebviewSettings::file_drop, true, refused,
     "the browser takes files dropped on its window"},
};

}  // namespace

std::vector<FieldVerdict> judge_window_record(const WindowSettings& settings) {
  std::vector<FieldVerdict> verdicts = {
      // The label names the window to the shell.
      {"label", applied, ""},
      {"title", settings.title.empty() ? applied : left_to_browser, kTitle},
      {"window_class", settings.window_class.empty() ? applied : left_to_browser, kClass},
      {"width, height", applied, ""},
      {"min_size", settings.min_size ? left_to_browser : applied, kMinSize},
      {"icon", settings.icon ? refused : applied, kNoIcon},
      {"start_address", applied, ""},
  };
  for (const auto& row : kWebviewRows) {
    bool value = settings.webview.*row.member;
    verdicts.push_back({row.field, value == row.honoured ? applied : row.otherwise, row.why_not});
  }
  verdicts.insert(verdicts.end(), {
                                      {"additional_browser_arguments", applied, ""},
                                      {"data_folder", applied, ""},
                                      {"scripts", applied, ""},
                                  });
  return verdicts;
}

std::expected<std::vector<FieldVerdict>, Error> check_window_record(
    const WindowSettings& settings) {
  std::vector<FieldVerdict> left;
  for (const auto& verdict : judge_window_record(settings)) {
    if (verdict.answer == refused) {
      return std::unexpected(Error{"the Linux host cannot honour " + std::string(verdict.field) +
                                   ": " + std::string(verdict.reason)});
    }
    if (verdict.answer == left_to_browser) left.push_back(verdict);
  }
  return left;
}

std::string left_to_browser_line(const std::vector<FieldVerdict>& left) {
  if (left.empty()) return {};
  std::string line = "the Linux host leaves to the browser:";
  for (std::size_t i = 0; i < left.size(); ++i) {
    line += i == 0 ? " " : "; ";
    line += left[i].field;
    line += " (";
    line += left[i].reason;
    line += ")";
  }
  return line;
}

}  // namespace dornavik::shell::chromium
