#include "shell/win32/missing_runtime_dialog.hpp"

#include <string>

#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {

namespace {

struct DialogState {
  const std::function<void(std::string_view)>* open_link;
};

HRESULT CALLBACK on_notification(HWND, UINT notification, WPARAM, LPARAM lparam,
                                 LONG_PTR reference) {
  if (notification == TDN_HYPERLINK_CLICKED && lparam != 0) {
    const auto* state = reinterpret_cast<const DialogState*>(reference);
    const std::string address = to_utf8(reinterpret_cast<const wchar_t*>(lparam));
    // Only the link the dialog's own text carries is ever opened.
    if (address == kRuntimeDownloadAddress && *state->open_link) (*state->open_link)(address);
  }
  // S_OK keeps the dialog open after a link click, and lets the buttons close it.
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog(TaskDialogFn task_dialog,
                                 const std::function<void(std::string_view)>& open_link) {
  if (task_dialog == nullptr) return;
  const std::wstring title = to_wide(kRuntimeMissingTitle);
  const std::wstring content = to_wide(kRuntimeMissingContent);
  DialogState state{&open_link};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = nullptr;
  config.pszContent = content.c_str();
  config.pfCallback = &on_notification;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
  int button = 0;
  // Whatever the outcome, the program ends next; a dialog that could not be shown changes
  // nothing about that.
  static_cast<void>(task_dialog(&config, &button, nullptr, nullptr));
}

}  // namespace dornavik::shell::win32
