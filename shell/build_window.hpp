// Building a window: its label, the runtime check, profile folder, scripts, rules and the page
// bridge's endpoints.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/window_rules.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell {

// The error a window's building fails with when no web view runtime is installed.
inline constexpr std::string_view kRuntimeMissingError =
    "Could not find the webview runtime, make sure it is installed";

namespace detail {
struct AppState;
}

// A window as its builder left it: the record (its scripts still only the window's own), and
// the rules, which stay with the shell.
struct WindowRequest {
  WindowSettings settings;
  NavigationRule navigation;
  NewWindowRule new_window;
};

// The document-creation scripts of one web view, in order: the bridge's, the plugins' (each in
// its own function), the window's own, then window.ipc.
std::vector<std::string> webview_scripts(const detail::AppState& state, const std::string& label,
                                         const std::vector<std::string>& own_scripts);

std::expected<void, Error> build_window(detail::AppState& state, WindowRequest request);

}  // namespace dornavik::shell
