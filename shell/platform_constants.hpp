// Constants every host of this program shares, kept in portable code so that a host carries
// behaviour, not texts or numbers of its own.
#pragma once

#include <string_view>

namespace dornavik::shell {

// The native window class of the shell's windows, on platforms that have such a thing.
inline constexpr std::string_view kDefaultWindowClass = "Velqo Window";

// The additional browser arguments every web view of the shell gets, in the form WebView2 takes.
// Prerender2 is the engine's prerendering of pages ahead of the user: a prerendered document
// commits without the navigation the rule decides on. (Speculation rules' prefetch has no feature
// switch in current engines; each host switches preloading off in its own way.)
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,Prerender2 "
    "--autoplay-policy=no-user-gesture-required";

// The error the set-up step fails with when no web view runtime is installed.
inline constexpr std::string_view kRuntimeMissingError =
    "Could not find the webview runtime, make sure it is installed";

// The missing-runtime message. The link's address is also its visible text.
inline constexpr std::string_view kRuntimeDownloadAddress =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::string_view kRuntimeMissingTitle = "Error";
inline constexpr std::string_view kRuntimeMissingContent =
    "Could not find the WebView2 Runtime.\n\n"
    "Make sure it is installed or download it from "
    "<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
    "You may have it installed on another user account, but it is not available for this one.\n";

// The executable's icon group, from which the default window icon is read.
inline constexpr int kDefaultIconResource = 32512;

// The display-scaling chain, first step first: per-monitor awareness version 2, then version 1
// (the values of DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE), then
// PROCESS_PER_MONITOR_DPI_AWARE for the older call.
inline constexpr long kDpiContextPerMonitorV2 = -4;
inline constexpr long kDpiContextPerMonitor = -3;
inline constexpr int kProcessPerMonitorDpiAware = 2;

}  // namespace dornavik::shell
