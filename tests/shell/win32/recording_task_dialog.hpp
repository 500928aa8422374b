// A stand-in for TaskDialogIndirect that writes what it was given to standard error, one field a
// line, clicks the content's link once, and answers as if the user pressed OK.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace dornavik::shell::win32::testing {

HRESULT WINAPI recording_task_dialog(const TASKDIALOGCONFIG* config, int* button, int* radio_button,
                                     BOOL* verification_checked);

}  // namespace dornavik::shell::win32::testing
