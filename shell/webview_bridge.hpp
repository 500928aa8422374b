// Building a window: its label, profile folder, scripts, rules and the page bridge's endpoints.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/error.hpp"

namespace dornavik::shell {

namespace detail {
struct AppState;
}

// The additional browser arguments every web view of the shell gets.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// The document-creation scripts of one web view, in order: the bridge's, the plugins' (each in
// its own function), the window's own, then window.ipc.
std::vector<std::string> webview_scripts(const detail::AppState& state,
                                         const WindowBuilder::Settings& settings);

std::expected<void, Error> build_window(detail::AppState& state, WindowBuilder::Settings settings);

}  // namespace dornavik::shell
