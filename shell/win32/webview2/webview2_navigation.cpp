// Where the page may go: top-level and frame navigations, new-window requests, and the
// addresses the runtime would hand to the system's handlers.
#include "shell/win32/webview2/webview2_webview.hpp"

#include <string>

#include "shell/external_schemes.hpp"
#include "shell/win32/webview2/webview2_text.hpp"
#include "url/url.hpp"

namespace dornavik::shell::webview2 {

using win32::ComPtr;

namespace {

WindowFeatures read_features(ICoreWebView2WindowFeatures* features) {
  WindowFeatures read;
  if (!features) return read;
  BOOL has = FALSE;
  UINT32 a = 0, b = 0;
  if (SUCCEEDED(features->get_HasPosition(&has)) && has && SUCCEEDED(features->get_Left(&a)) &&
      SUCCEEDED(features->get_Top(&b))) {
    read.x = a;
    read.y = b;
  }
  if (SUCCEEDED(features->get_HasSize(&has)) && has && SUCCEEDED(features->get_Width(&a)) &&
      SUCCEEDED(features->get_Height(&b))) {
    read.width = a;
    read.height = b;
  }
  return read;
}

}  // namespace

HRESULT Webview2Webview::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) {
    // An address we cannot read cannot be judged, so the window does not follow it.
    args->put_Cancel(TRUE);
    return S_OK;
  }
  std::string address = take_co_string(uri);
  bool go_on = !handlers_.navigation || handlers_.navigation(address);
  if (!go_on) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  held_from_system(args, address);
  return S_OK;
}

HRESULT Webview2Webview::on_frame_navigation_starting(
    ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  held_from_system(args, take_co_string(uri));
  return S_OK;
}

void Webview2Webview::held_from_system(ICoreWebView2NavigationStartingEventArgs* args,
                                       const std::string& address) {
  if (launches_watched_) return;
  auto parsed = url::parse(address);
  // The web view keeps what it shows itself; what it cannot read, it cannot show either.
  if (parsed && is_webview_own_scheme(parsed->scheme())) return;
  args->put_Cancel(TRUE);
  BOOL user = FALSE;
  if (parsed) put_to_new_window_rule(address, SUCCEEDED(args->get_IsUserInitiated(&user)) && user);
}

HRESULT Webview2Webview::on_launching_scheme(
    ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  // Always: the runtime's prompt would hand ms-msdt:, search-ms: and the like to the system,
  // which the opener itself refuses to do.
  args->put_Cancel(TRUE);
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = take_co_string(uri);
  BOOL user = FALSE;
  put_to_new_window_rule(address, SUCCEEDED(args->get_IsUserInitiated(&user)) && user);
  return S_OK;
}

void Webview2Webview::put_to_new_window_rule(const std::string& address, bool user_gesture) {
  if (!handlers_.new_window) return;
  WindowFeatures features;
  features.user_gesture = user_gesture;
  // No window follows whatever the rule answers: the address is all it may act on.
  static_cast<void>(handlers_.new_window(address, features));
}

HRESULT Webview2Webview::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Whatever happens below, no window opens unless the rule allowed one.
  NewWindowAnswer answer = NewWindowAnswer::deny;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(args->get_Uri(&uri))) {
    std::string address = take_co_string(uri);
    // A window opened without an address starts at about:blank.
    if (address.empty()) address = "about:blank";
    ComPtr<ICoreWebView2WindowFeatures> features;
    WindowFeatures read;
    if (SUCCEEDED(args->get_WindowFeatures(features.put()))) read = read_features(features.get());
    BOOL user = FALSE;
    read.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
    if (handlers_.new_window) answer = handlers_.new_window(address, read);
  }
  // Handled with no window object: no window opens. The page's window.open still returns what
  // the runtime gives a handled request, a window object that loads nothing, not null.
  if (answer != NewWindowAnswer::allow) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace dornavik::shell::webview2
