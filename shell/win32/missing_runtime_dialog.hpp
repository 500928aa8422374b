// The message a user sees when no WebView2 runtime is installed for them.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string_view>

namespace dornavik::shell::win32 {

// The message. The link's address is also its visible text.
inline constexpr std::string_view kRuntimeDownloadAddress =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::string_view kRuntimeMissingTitle = "Error";
inline constexpr std::string_view kRuntimeMissingContent =
    "Could not find the WebView2 Runtime.\n\n"
    "Make sure it is installed or download it from "
    "<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
    "You may have it installed on another user account, but it is not available for this one.\n";

// TaskDialogIndirect's shape; the program passes the system's, tests one that records.
using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG* config, int* button,
                                      int* radio_button, BOOL* verification_checked);

// Shows the dialog and returns when the user dismisses it; a dialog the system cannot show is
// passed over. A click on the download link hands the link's address to `open_link` and leaves
// the dialog open.
void show_missing_runtime_dialog(TaskDialogFn task_dialog,
                                 const std::function<void(std::string_view address)>& open_link);

}  // namespace dornavik::shell::win32
