// The native top-level window that holds a web view: class, frame, first size at the scale of
// the monitor it opens on, minimum size per monitor, icon. The web view inside it is the host's.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "shell/error.hpp"
#include "shell/win32/owned.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell::win32 {

constexpr UINT kBaseDpi = USER_DEFAULT_SCREEN_DPI;

// The system's display-scaling queries; an empty one is absent on this system. A test hands a
// window its own, to stand for monitors of other scales than the one display Wine has.
struct DisplayScaling {
  // AdjustWindowRectExForDpi (Windows 10 1607).
  std::function<BOOL(RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi)> adjust_for_dpi;
  // GetDpiForWindow (Windows 10 1607).
  std::function<UINT(HWND window)> dpi_for_window;
  // MonitorFromWindow, the nearest monitor when the window is on none.
  std::function<HMONITOR(HWND window)> monitor_of_window;
  // GetDpiForMonitor's effective horizontal DPI (shcore.dll, Windows 8.1).
  std::function<HRESULT(HMONITOR monitor, UINT* dpi)> dpi_for_monitor;
};

// The functions of this system, each looked up once.
const DisplayScaling& system_display_scaling();

// Logical pixels at `dpi`, rounded to the nearest physical pixel.
int scale_to_dpi(double logical, UINT dpi);
// The outer size of a window whose client area is `client` physical pixels.
SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi,
                const DisplayScaling& scaling = system_display_scaling());
// A window's DPI: its monitor's, once the process is per-monitor aware.
UINT window_dpi(HWND window, const DisplayScaling& scaling = system_display_scaling());

struct MainWindowEvents {
  // The client area's new size, physical pixels.
  std::function<void(SIZE client)> resized;
  // The window is gone; no message reaches it any more.
  std::function<void()> destroyed;
};

class MainWindow {
 public:
  // Creates and shows the window at the system's default position, sized at the scale of the
  // monitor there. Only `title`, `window_class`, `width`, `height`, `min_size` and `icon` of the
  // settings are read here.
  static std::expected<std::unique_ptr<MainWindow>, Error> create(
      const WindowSettings& settings, MainWindowEvents events,
      const DisplayScaling& scaling = system_display_scaling());
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Null once the window is destroyed.
  HWND handle() const { return window_; }
  SIZE client_size() const;
  static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  static constexpr DWORD kExStyle = 0;

 private:
  MainWindow(std::optional<std::pair<double, double>> min_size, MainWindowEvents events,
             DisplayScaling scaling);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  std::optional<std::pair<double, double>> min_size_;
  MainWindowEvents events_;
  const DisplayScaling scaling_;
  HWND window_ = nullptr;
  // Released after the window, which uses them until it is gone.
  OwnedIcon big_icon_;
  OwnedIcon small_icon_;
};

}  // namespace dornavik::shell::win32
