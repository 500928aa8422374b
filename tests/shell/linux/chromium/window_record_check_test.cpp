// The window record as this host takes it: every row the browser cannot give is refused before
// any browser starts, or, where the program's own record asks for it, said at start.
#include "shell/linux/chromium/window_record_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/linux/chromium/chromium_host.hpp"
#include "shell/linux/poll_loop.hpp"
#include "src/main_window.hpp"
#include "tests/shell/test_support.hpp"

namespace dornavik::shell::chromium {
namespace {

// The program's own main-window record: what the host must start with.
WindowSettings program_record() {
  auto record = test_support::window_settings("main", "https://dornavik.example/app.html");
  record.title = std::string(program::kMainWindowTitle);
  record.min_size = std::pair(program::kMinInnerWidth, program::kMinInnerHeight);
  record.webview = program::kMainWebviewSettings;
  return record;
}

struct Refusal {
  const char* name;
  std::function<void(WindowSettings&)> change;
  std::string message;
};

const Refusal kRefusals[] = {
    {"icon", [](WindowSettings& s) { s.icon = config::IconImage{}; },
     "the Linux host cannot honour icon: the window has the desktop's icon: the browser takes "
     "none from its DevTools client"},
    {"visible", [](WindowSettings& s) { s.webview.visible = false; },
     "the Linux host cannot honour webview.visible: the browser shows every window it opens"},
    {"default_context_menus", [](WindowSettings& s) { s.webview.default_context_menus = false; },
     "the Linux host cannot honour webview.default_context_menus: the browser's context menu "
     "cannot be switched off"},
    {"pinch_zoom", [](WindowSettings& s) { s.webview.pinch_zoom = true; },
     "the Linux host cannot honour webview.pinch_zoom: pinch zoom is off in every browser of "
     "this host (--disable-pinch)"},
    {"scripts", [](WindowSettings& s) { s.webview.scripts = false; },
     "the Linux host cannot honour webview.scripts: the page bridge is scripts: a page without "
     "them has no bridge"},
    {"browser_accelerator_keys",
     [](WindowSettings& s) { s.webview.browser_accelerator_keys = false; },
     "the Linux host cannot honour webview.browser_accelerator_keys: the browser's own keys "
     "cannot be switched off"},
    {"general_autofill", [](WindowSettings& s) { s.webview.general_autofill = false; },
     "the Linux host cannot honour webview.general_autofill: the browser's autofill cannot be "
     "switched off"},
    {"swipe_navigation", [](WindowSettings& s) { s.webview.swipe_navigation = true; },
     "the Linux host cannot honour webview.swipe_navigation: swipe navigation is off in every "
     "browser of this host (--overscroll-history-navigation=0)"},
    {"file_drop", [](WindowSettings& s) { s.webview.file_drop = false; },
     "the Linux host cannot honour webview.file_drop: the browser takes files dropped on its "
     "window"},
};

// Refused by create_window itself, before it looks for a browser: the host is given a browser
// folder that does not exist, so a record that got past the check would fail on that instead.
TEST(WindowRecord, EachRowTheBrowserCannotGiveRefusesTheWindowWithItsReason) {
  linux_platform::PollLoop loop;
  HostSettings settings;
  settings.headless = true;
  settings.browser_executable_folder = "/nonexistent/dornavik-browser";
  ChromiumHost host(loop, settings);
  for (const auto& refusal : kRefusals) {
    auto record = program_record();
    refusal.change(record);
    auto created = host.create_window(record, {});
    ASSERT_FALSE(created) << refusal.name;
    EXPECT_EQ(created.error().message, refusal.message) << refusal.name;
  }
  // The program's own record passes the check and gets as far as looking for the browser.
  auto created = host.create_window(program_record(), {});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message.find("the Linux host cannot honour"), std::string::npos)
      << created.error().message;
}

std::vector<std::string_view> fields(const std::vector<FieldVerdict>& verdicts) {
  std::vector<std::string_view> names;
  for (const auto& verdict : verdicts) names.push_back(verdict.field);
  return names;
}

// What the program's record asks and no browser switch, preference or DevTools call gives is
// named, never dropped; set to what the browser does anyway, nothing is left.
TEST(WindowRecord, WhatTheProgramAsksAndTheBrowserCannotGiveIsNamed) {
  auto left = check_window_record(program_record());
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_EQ(fields(*left), (std::vector<std::string_view>{
                               "title", "window_class", "min_size", "webview.status_bar",
                               "webview.developer_tools", "webview.zoom_control",
                               "webview.password_autosave", "webview.non_client_region_support"}));
  EXPECT_EQ(left_to_browser_line(*left).substr(0, 60),
            "the Linux host leaves to the browser: title (the window show");

  auto browsers_own = program_record();
  browsers_own.title.clear();
  browsers_own.window_class.clear();
  browsers_own.min_size.reset();
  browsers_own.webview.status_bar = true;
  browsers_own.webview.developer_tools = true;
  browsers_own.webview.zoom_control = true;
  browsers_own.webview.password_autosave = true;
  browsers_own.webview.non_client_region_support = false;
  auto none = check_window_record(browsers_own);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(left_to_browser_line(*none), "");
}

// Every field of the record has its row, so a field added to the record without a decision here
// shows as a row missing.
TEST(WindowRecord, EveryFieldHasARow) {
  EXPECT_EQ(fields(judge_window_record(program_record())),
            (std::vector<std::string_view>{"label",
                                           "title",
                                           "window_class",
                                           "width, height",
                                           "min_size",
                                           "icon",
                                           "start_address",
                                           "webview.visible",
                                           "webview.status_bar",
                                           "webview.default_context_menus",
                                           "webview.developer_tools",
                                           "webview.zoom_control",
                                           "webview.pinch_zoom",
                                           "webview.scripts",
                                           "webview.browser_accelerator_keys",
                                           "webview.general_autofill",
                                           "webview.password_autosave",
                                           "webview.swipe_navigation",
                                           "webview.non_client_region_support",
                                           "webview.file_drop",
                                           "additional_browser_arguments",
                                           "data_folder",
                                           "scripts"}));
}

}  // namespace
}  // namespace dornavik::shell::chromium
