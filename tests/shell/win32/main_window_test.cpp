#include "shell/win32/main_window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/icons.hpp"
#include "shell/win32/message_loop.hpp"

namespace dornavik::shell::win32 {
namespace {

WindowSettings main_window_settings() {
  WindowSettings settings;
  settings.label = "main";
  // Not the program's own title: an installer test running beside this one asks every window of
  // the program's class and title to close, as it would a user's running copy.
  settings.title = "Dornavik under test";
  settings.window_class = "Velqo Window";
  settings.width = 1200;
  settings.height = 820;
  settings.min_size = std::pair{380.0, 600.0};
  return settings;
}

TEST(Win32MainWindow, LogicalSizesScaleWithTheDisplay) {
  struct Case {
    const char* name;
    UINT dpi;
    int width, height;
  } cases[] = {
      {"100 percent", 96, 1200, 820},
      {"125 percent", 120, 1500, 1025},
      {"150 percent", 144, 1800, 1230},
      {"200 percent", 192, 2400, 1640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scale_to_dpi(1200, c.dpi), c.width);
    EXPECT_EQ(scale_to_dpi(820, c.dpi), c.height);
  }
}

TEST(Win32MainWindow, IsMadeWithItsClassTitleClientSizeAndNoMenu) {
  auto window = MainWindow::create(main_window_settings(), {});
  ASSERT_TRUE(window) << window.error().message;
  HWND handle = (*window)->handle();
  wchar_t class_name[64] = {};
  GetClassNameW(handle, class_name, 64);
  EXPECT_STREQ(class_name, L"Velqo Window");
  wchar_t title[64] = {};
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"Dornavik under test");
  EXPECT_EQ(GetMenu(handle), nullptr);
  EXPECT_TRUE(IsWindowVisible(handle));
  EXPECT_FALSE(IsZoomed(handle));
  const UINT dpi = window_dpi(handle);
  const SIZE client = (*window)->client_size();
  EXPECT_EQ(client.cx, scale_to_dpi(1200, dpi));
  EXPECT_EQ(client.cy, scale_to_dpi(820, dpi));
  const LONG style = GetWindowLongW(handle, GWL_STYLE);
  for (LONG part : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
    EXPECT_EQ(style & part, part);
  }
}

// Wine has one display: these queries stand for a primary monitor at 100 percent and, apart from
// it, the monitor the window opens on at 150 percent.
constexpr UINT kPrimaryDpi = 96;
constexpr UINT kOpenedOnDpi = 144;
const HMONITOR kOpenedOn = reinterpret_cast<HMONITOR>(std::uintptr_t{0x5ca1e});

UINT fake_monitor_dpi(HMONITOR monitor) {
  return monitor == kOpenedOn ? kOpenedOnDpi : kPrimaryDpi;
}

// The first size is the settings' logical size at the scale of the monitor the window opens on,
// which need not be the primary one.
TEST(Win32MainWindow, TakesItsFirstSizeFromTheMonitorItOpensOn) {
  struct Case {
    const char* name;
    bool dpi_for_window;  // GetDpiForWindow exists (Windows 10 1607 and later)
  } cases[] = {
      {"the window's own scale", true},
      {"its monitor's scale, without GetDpiForWindow", false},
  };
  auto settings = main_window_settings();
  // Small enough for any display, and without a minimum that would hold it larger.
  settings.width = 400;
  settings.height = 300;
  settings.min_size.reset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayScaling scaling = system_display_scaling();
    scaling.dpi_for_window = nullptr;
    if (c.dpi_for_window) scaling.dpi_for_window = [](HWND) { return kOpenedOnDpi; };
    scaling.monitor_of_window = [](HWND) { return kOpenedOn; };
    scaling.dpi_for_monitor = [](HMONITOR monitor, UINT* dpi) {
      *dpi = fake_monitor_dpi(monitor);
      return S_OK;
    };
    auto window = MainWindow::create(settings, {}, scaling);
    ASSERT_TRUE(window) << window.error().message;
    const SIZE expected =
        outer_size(SIZE{600, 450}, MainWindow::kStyle, MainWindow::kExStyle, kOpenedOnDpi, scaling);
    RECT outer{};
    ASSERT_TRUE(GetWindowRect((*window)->handle(), &outer));
    EXPECT_EQ(outer.right - outer.left, expected.cx);
    EXPECT_EQ(outer.bottom - outer.top, expected.cy);
  }
}

TEST(Win32MainWindow, KeepsItsMinimumSizeAtTheWindowsScale) {
  auto window = MainWindow::create(main_window_settings(), {});
  ASSERT_TRUE(window) << window.error().message;
  MINMAXINFO info{};
  SendMessageW((*window)->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const UINT dpi = window_dpi((*window)->handle());
  const SIZE outer = outer_size(SIZE{scale_to_dpi(380, dpi), scale_to_dpi(600, dpi)},
                                MainWindow::kStyle, MainWindow::kExStyle, dpi);
  EXPECT_EQ(info.ptMinTrackSize.x, outer.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, outer.cy);
  // Shrinking below it leaves the client area at the minimum.
  SetWindowPos((*window)->handle(), nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE);
  const SIZE client = (*window)->client_size();
  EXPECT_EQ(client.cx, scale_to_dpi(380, dpi));
  EXPECT_EQ(client.cy, scale_to_dpi(600, dpi));
}

// Moved to a display of another scale, the window goes where the system suggests, whatever
// size and place it had.
TEST(Win32MainWindow, TakesTheRectangleTheSystemSuggestsWhenTheScaleChanges) {
  struct Case {
    const char* name;
    UINT dpi;
    RECT suggested;
  } cases[] = {
      {"to a larger scale", 144, RECT{100, 80, 1100, 880}},
      {"back to a smaller scale", 96, RECT{20, 10, 720, 690}},
  };
  auto window = MainWindow::create(main_window_settings(), {});
  ASSERT_TRUE(window) << window.error().message;
  HWND handle = (*window)->handle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RECT suggested = c.suggested;
    EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    RECT now{};
    ASSERT_TRUE(GetWindowRect(handle, &now));
    EXPECT_EQ(now.left, c.suggested.left);
    EXPECT_EQ(now.top, c.suggested.top);
    EXPECT_EQ(now.right, c.suggested.right);
    EXPECT_EQ(now.bottom, c.suggested.bottom);
  }
}

TEST(Win32MainWindow, WithoutAMinimumTheSystemsOwnStands) {
  auto settings = main_window_settings();
  settings.min_size.reset();
  auto window = MainWindow::create(settings, {});
  ASSERT_TRUE(window) << window.error().message;
  MINMAXINFO info{};
  info.ptMinTrackSize = POINT{7, 7};
  SendMessageW((*window)->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 7);
}

TEST(Win32MainWindow, CarriesTheContextsIconInTitleBarAndTaskBar) {
  auto settings = main_window_settings();
  config::IconImage icon;
  icon.width = icon.height = 32;
  for (std::uint32_t i = 0; i < 32 * 32; ++i) {
    icon.rgba.insert(icon.rgba.end(), {200, 10, 10, static_cast<std::uint8_t>(i % 256)});
  }
  settings.icon = icon;
  auto window = MainWindow::create(settings, {});
  ASSERT_TRUE(window) << window.error().message;
  for (WPARAM which : {ICON_BIG, ICON_SMALL}) {
    auto native = reinterpret_cast<HICON>(SendMessageW((*window)->handle(), WM_GETICON, which, 0));
    ASSERT_NE(native, nullptr);
    auto pixels = icon_pixels(native, 32, 32);
    ASSERT_TRUE(pixels) << pixels.error().message;
    EXPECT_EQ(pixels->rgba, icon.rgba);
  }
}

// How the window is asked to close: by the user's close button, or by the end of the session
// (Restart Manager closes a program this way when an installation needs its files).
struct CloseCase {
  const char* name;
  std::vector<std::pair<UINT, WPARAM>> messages;  // sent in turn, lparam ENDSESSION_CLOSEAPP
  bool ends;
};

class Win32MainWindowClose : public testing::TestWithParam<CloseCase> {};

TEST_P(Win32MainWindowClose, EndsTheLoopWithZeroOnlyWhenAskedToClose) {
  const CloseCase& close = GetParam();
  auto loop = MessageLoop::create();
  ASSERT_TRUE(loop);
  bool destroyed = false;
  std::vector<LRESULT> answers;
  std::unique_ptr<MainWindow> window;
  loop->post([&] {
    auto made = MainWindow::create(main_window_settings(), MainWindowEvents{
                                                               .resized = nullptr,
                                                               .destroyed =
                                                                   [&] {
                                                                     destroyed = true;
                                                                     loop->quit(0);
                                                                   },
                                                           });
    ASSERT_TRUE(made);
    window = *std::move(made);
    for (const auto& [message, wparam] : close.messages) {
      answers.push_back(SendMessageW(window->handle(), message, wparam, ENDSESSION_CLOSEAPP));
    }
    // A window still there ends the loop with a code of its own, so the loop never waits.
    if (window->handle() != nullptr) loop->quit(7);
  });
  EXPECT_EQ(loop->run(), close.ends ? 0 : 7);
  EXPECT_EQ(destroyed, close.ends);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->handle() == nullptr, close.ends);
  for (size_t i = 0; i < answers.size(); ++i) {
    // The session may end: the window agrees to it.
    if (close.messages[i].first == WM_QUERYENDSESSION) {
      EXPECT_EQ(answers[i], TRUE);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32MainWindowClose,
    testing::Values(CloseCase{"TheUsersCloseButton", {{WM_CLOSE, 0}}, true},
                    CloseCase{
                        "TheSessionEnding", {{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, TRUE}}, true},
                    CloseCase{"ASessionEndThatWasCancelled",
                              {{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, FALSE}},
                              false}),
    [](const testing::TestParamInfo<CloseCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace dornavik::shell::win32
