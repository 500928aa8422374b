#include "shell/win32/webview2_settings.hpp"

#include <array>

#include "shell/win32/com_ptr.hpp"

namespace dornavik::shell::win32 {

namespace {

// One row per setting: WebView2's property, the interface version that carries it, and how to
// put it. Web messages are no row of the window's table: the message transport needs them on.
template <class Interface>
struct Row {
  std::string_view property;
  const IID& iid;
  HRESULT (*apply)(Interface*, const WebviewSettings&);
};

#define DORNAVIK_SETTING(Interface, property, value)                  \
  Row<IUnknown> {                                                     \
    #property, IID_##Interface, [](IUnknown* unknown, [[maybe_unused]] const WebviewSettings& s) { \
      return static_cast<Interface*>(unknown)->put_##property((value) ? TRUE : FALSE); \
    }                                                                 \
  }

const std::array kSettingsRows = {
    DORNAVIK_SETTING(ICoreWebView2Settings, IsScriptEnabled, s.scripts),
    DORNAVIK_SETTING(ICoreWebView2Settings, IsWebMessageEnabled, true),
    DORNAVIK_SETTING(ICoreWebView2Settings, IsStatusBarEnabled, s.status_bar),
    DORNAVIK_SETTING(ICoreWebView2Settings, AreDevToolsEnabled, s.developer_tools),
    DORNAVIK_SETTING(ICoreWebView2Settings, AreDefaultContextMenusEnabled, s.default_context_menus),
    DORNAVIK_SETTING(ICoreWebView2Settings, IsZoomControlEnabled, s.zoom_control),
    DORNAVIK_SETTING(ICoreWebView2Settings3, AreBrowserAcceleratorKeysEnabled,
                     s.browser_accelerator_keys),
    DORNAVIK_SETTING(ICoreWebView2Settings4, IsPasswordAutosaveEnabled, s.password_autosave),
    DORNAVIK_SETTING(ICoreWebView2Settings4, IsGeneralAutofillEnabled, s.general_autofill),
    DORNAVIK_SETTING(ICoreWebView2Settings5, IsPinchZoomEnabled, s.pinch_zoom),
    DORNAVIK_SETTING(ICoreWebView2Settings6, IsSwipeNavigationEnabled, s.swipe_navigation),
    DORNAVIK_SETTING(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled,
                     s.non_client_region_support),
};

const std::array kControllerRows = {
    DORNAVIK_SETTING(ICoreWebView2Controller, IsVisible, s.visible),
    DORNAVIK_SETTING(ICoreWebView2Controller4, AllowExternalDrop, s.file_drop),
};

#undef DORNAVIK_SETTING

template <std::size_t N>
void apply_rows(IUnknown* object, const std::array<Row<IUnknown>, N>& rows,
                const WebviewSettings& wanted, SettingsOutcome& outcome) {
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

}  // namespace dornavik::shell::win32
