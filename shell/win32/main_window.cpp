#include "shell/win32/main_window.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "shell/win32/icons.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {

namespace {

template <typename Fn>
Fn find(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One registration per class name for the life of the process.
std::expected<void, Error> register_class(const std::wstring& name, WNDPROC procedure) {
  static std::mutex lock;
  static std::map<std::wstring, bool> registered;
  std::lock_guard guard(lock);
  if (registered.contains(name)) return {};
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(
        Error{"failed to register the window class: " + describe_error(GetLastError())});
  }
  registered.emplace(name, true);
  return {};
}

}  // namespace

const DisplayScaling& system_display_scaling() {
  static const DisplayScaling scaling = [] {
    // Looked up by name so the program still starts on systems older than each.
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using DpiForWindowFn = UINT(WINAPI*)(HWND);
    using DpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Kept loaded for the life of the process; from the system folder only.
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    DisplayScaling found;
    if (auto adjust = find<AdjustForDpiFn>(user32, "AdjustWindowRectExForDpi")) {
      found.adjust_for_dpi = adjust;
    }
    if (auto for_window = find<DpiForWindowFn>(user32, "GetDpiForWindow")) {
      found.dpi_for_window = for_window;
    }
    found.monitor_of_window = [](HWND window) {
      return MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    };
    if (auto for_monitor = find<DpiForMonitorFn>(shcore, "GetDpiForMonitor")) {
      found.dpi_for_monitor = [for_monitor](HMONITOR monitor, UINT* dpi) {
        UINT y = 0;
        return for_monitor(monitor, kEffectiveDpi, dpi, &y);
      };
    }
    return found;
  }();
  return scaling;
}

int scale_to_dpi(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kBaseDpi));
}

SIZE outer_size(SIZE client, DWORD style, DWORD ex_style, UINT dpi, const DisplayScaling& scaling) {
  RECT rect{0, 0, client.cx, client.cy};
  if (scaling.adjust_for_dpi) {
    scaling.adjust_for_dpi(&rect, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

UINT window_dpi(HWND window, const DisplayScaling& scaling) {
  if (scaling.dpi_for_window) {
    if (UINT dpi = scaling.dpi_for_window(window); dpi > 0) return dpi;
  }
  // Before Windows 10 1607: the scale of the monitor the window is on.
  if (scaling.dpi_for_monitor && scaling.monitor_of_window) {
    UINT dpi = 0;
    if (SUCCEEDED(scaling.dpi_for_monitor(scaling.monitor_of_window(window), &dpi)) && dpi > 0) {
      return dpi;
    }
  }
  ScreenDc screen;
  const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

MainWindow::MainWindow(std::optional<std::pair<double, double>> min_size, MainWindowEvents events,
                       DisplayScaling scaling)
    : min_size_(min_size), events_(std::move(events)), scaling_(std::move(scaling)) {}

std::expected<std::unique_ptr<MainWindow>, Error> MainWindow::create(
    const WindowSettings& settings, MainWindowEvents events, const DisplayScaling& scaling) {
  const std::wstring class_name = to_wide(settings.window_class);
  if (auto registered = register_class(class_name, &procedure); !registered) {
    return std::unexpected(registered.error());
  }
  std::unique_ptr<MainWindow> window(new MainWindow(settings.min_size, std::move(events), scaling));

  const auto outer_at = [&](UINT dpi) {
    return outer_size(SIZE{scale_to_dpi(settings.width, dpi), scale_to_dpi(settings.height, dpi)},
                      kStyle, kExStyle, dpi, scaling);
  };
  // The system's default position is only known once the window exists, and with it the monitor
  // it opens on: the one the program was started from, not necessarily the primary one. So the
  // window is made at the base scale and sized at its monitor's while still hidden.
  const std::wstring title = to_wide(settings.title);
  const SIZE first = outer_at(kBaseDpi);
  HWND handle = CreateWindowExW(kExStyle, class_name.c_str(), title.c_str(), kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, first.cx, first.cy, nullptr, nullptr,
                                GetModuleHandleW(nullptr), window.get());
  if (handle == nullptr) {
    return std::unexpected(Error{"failed to create the window: " + describe_error(GetLastError())});
  }
  const SIZE outer = outer_at(window_dpi(handle, scaling));
  SetWindowPos(handle, nullptr, 0, 0, outer.cx, outer.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (settings.icon) {
    // One native icon each for the title bar and the task bar; the system scales them.
    window->big_icon_ = make_icon(*settings.icon);
    window->small_icon_ = make_icon(*settings.icon);
    if (window->big_icon_) {
      SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->big_icon_.get()));
    }
    if (window->small_icon_) {
      SendMessageW(handle, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(window->small_icon_.get()));
    }
  }
  ShowWindow(handle, SW_SHOWNORMAL);
  UpdateWindow(handle);
  return window;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // The events belong to an owner that is going away; none is reported from here on.
    events_ = {};
    DestroyWindow(window_);
  }
}

SIZE MainWindow::client_size() const {
  RECT rect{};
  if (window_ == nullptr || !GetClientRect(window_, &rect)) return SIZE{0, 0};
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // The first WM_GETMINMAXINFO comes before WM_NCCREATE, while the window is not ours yet.
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = window_;
  switch (message) {
    case WM_GETMINMAXINFO:
      if (min_size_) {
        // The minimum is in logical pixels, so it follows the monitor the window is on.
        const UINT dpi = window_dpi(window, scaling_);
        const SIZE outer = outer_size(
            SIZE{scale_to_dpi(min_size_->first, dpi), scale_to_dpi(min_size_->second, dpi)}, kStyle,
            kExStyle, dpi, scaling_);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = POINT{outer.cx, outer.cy};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      // The system suggests where the window goes at the new scale; taking it keeps the window
      // the same logical size under the pointer.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (events_.resized) events_.resized(SIZE{LOWORD(lparam), HIWORD(lparam)});
      return 0;
    // The session ending, or Restart Manager freeing the program's files for an installation,
    // closes the window as the user's close button does; nothing is left to save first.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) DestroyWindow(window);
      return 0;
    case WM_DESTROY: {
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      auto destroyed = std::move(events_.destroyed);
      events_ = {};
      if (destroyed) destroyed();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace dornavik::shell::win32
