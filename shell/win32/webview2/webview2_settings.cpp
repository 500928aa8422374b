#include "shell/win32/webview2/webview2_settings.hpp"

#include <array>

#include "shell/win32/com_ptr.hpp"

namespace dornavik::shell::webview2 {

using win32::ComPtr;

namespace {

// One row per setting: WebView2's property, the interface version that carries it, and how to
// put it. Web messages are no row of the window's table: the message transport needs them on.
struct Row {
  std::string_view property;
  const IID& iid;
  HRESULT (*apply)(IUnknown*, const WebviewSettings&);
};

// Puts one field of the settings (or true, without a field) through `Put` of `Interface`, whose
// pointer is what the runtime handed out for that interface's identifier.
template <class Interface, HRESULT (STDMETHODCALLTYPE Interface::*Put)(BOOL),
          bool WebviewSettings::*Field>
HRESULT put(IUnknown* version, const WebviewSettings& wanted) {
  bool on = true;
  if constexpr (Field != nullptr) on = wanted.*Field;
  return (static_cast<Interface*>(version)->*Put)(on ? TRUE : FALSE);
}

// clang-format off
#define DORNAVIK_SETTING(Interface, property, field) \
  Row{#property, IID_##Interface, &put<Interface, &Interface::put_##property, field>}

const std::array kSettingsRows = {
    DORNAVIK_SETTING(ICoreWebView2Settings, IsScriptEnabled, &WebviewSettings::scripts),
    DORNAVIK_SETTING(ICoreWebView2Settings, IsWebMessageEnabled, nullptr),
    DORNAVIK_SETTING(ICoreWebView2Settings, IsStatusBarEnabled, &WebviewSettings::status_bar),
    DORNAVIK_SETTING(ICoreWebView2Settings, AreDevToolsEnabled, &WebviewSettings::developer_tools),
    DORNAVIK_SETTING(ICoreWebView2Settings, AreDefaultContextMenusEnabled, &WebviewSettings::default_context_menus),
    DORNAVIK_SETTING(ICoreWebView2Settings, IsZoomControlEnabled, &WebviewSettings::zoom_control),
    DORNAVIK_SETTING(ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled, &WebviewSettings::browser_accelerator_keys),
    DORNAVIK_SETTING(ICoreWebView2Settings4, IsPasswordAutosaveEnabled, &WebviewSettings::password_autosave),
    DORNAVIK_SETTING(ICoreWebView2Settings4, IsGeneralAutofillEnabled, &WebviewSettings::general_autofill),
    DORNAVIK_SETTING(ICoreWebView2Settings5, IsPinchZoomEnabled, &WebviewSettings::pinch_zoom),
    DORNAVIK_SETTING(ICoreWebView2Settings6, IsSwipeNavigationEnabled, &WebviewSettings::swipe_navigation),
    DORNAVIK_SETTING(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled, &WebviewSettings::non_client_region_support),
};

const std::array kControllerRows = {
    DORNAVIK_SETTING(ICoreWebView2Controller, IsVisible, &WebviewSettings::visible),
    // Dropped files are the shell's (the window's table turns file drops to it), so WebView2
    // never takes one: the page gets no dropped file and never navigates to one.
    Row{"AllowExternalDrop", IID_ICoreWebView2Controller4,
        [](IUnknown* version, const WebviewSettings&) {
          return static_cast<ICoreWebView2Controller4*>(version)->put_AllowExternalDrop(FALSE);
        }},
};
// clang-format on

#undef DORNAVIK_SETTING

template <std::size_t N>
void apply_rows(IUnknown* object, const std::array<Row, N>& rows, const WebviewSettings& wanted,
                SettingsOutcome& outcome) {
  ComPtr<IUnknown> holder(object);
  for (const auto& row : rows) {
    // Each version is asked for by its own identifier; the pointer it gives is that version's.
    auto version = holder.query<IUnknown>(row.iid);
    if (!version) {
      outcome.unsupported.push_back(row.property);
      continue;
    }
    if (FAILED(row.apply(version.get(), wanted))) outcome.failed.push_back(row.property);
  }
}

}  // namespace

SettingsOutcome apply_webview_settings(ICoreWebView2Settings* settings,
                                       ICoreWebView2Controller* controller,
                                       const WebviewSettings& wanted) {
  SettingsOutcome outcome;
  if (settings) apply_rows(settings, kSettingsRows, wanted, outcome);
  if (controller) apply_rows(controller, kControllerRows, wanted, outcome);
  return outcome;
}

}  // namespace dornavik::shell::webview2
