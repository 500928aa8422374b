// The one window of the program and the set-up step that creates it.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "config/context.hpp"
#include "shell/app.hpp"
#include "shell/window_settings.hpp"
#include "url/url.hpp"

namespace dornavik::program {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Dornavik";
inline constexpr double kInnerWidth = 1200;
inline constexpr double kInnerHeight = 820;
inline constexpr double kMinInnerWidth = 380;
inline constexpr double kMinInnerHeight = 600;
// The native window class, on platforms that have such a thing.
inline constexpr std::string_view kWindowClass = "Velqo Window";
// The additional browser arguments, in the form WebView2 takes (the Linux host keeps those its
// browser knows). Prerender2 is the engine's prerendering of pages ahead of the user: a
// prerendered document commits without the navigation the rule decides on. (Speculation rules'
// prefetch has no feature switch in current engines; each host switches preloading off in its own
// way.)
inline constexpr std::string_view kBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,Prerender2 "
    "--autoplay-policy=no-user-gesture-required";

// The main window's web view, every row written out so that none is left to a default.
inline constexpr shell::WebviewSettings kMainWebviewSettings{
    .visible = true,
    .status_bar = false,
    .default_context_menus = true,
    .developer_tools = false,
    .zoom_control = false,
    .pinch_zoom = false,
    .scripts = true,
    .browser_accelerator_keys = true,
    .general_autofill = true,
    .password_autosave = false,
    .swipe_navigation = false,
    .non_client_region_support = true,
    .file_drop = true,
};

// The main window's record as the set-up step hands it to the shell: the shell adds the bridge's
// and the plugins' scripts and the prepared profile folder before the host sees it. `icon` is the
// context's default window icon (absent where the platform keeps none).
shell::WindowSettings main_window_settings(const url::Url& start,
                                           std::optional<config::IconImage> icon);

// Run once by the shell when its loop is ready. Keeps no reference to the window: the shell's
// window manager owns it under its label.
std::expected<void, shell::Error> set_up_main_window(shell::AppHandle app);

}  // namespace dornavik::program
