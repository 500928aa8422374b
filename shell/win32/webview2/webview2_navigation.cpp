// Where the page may go: top-level and frame navigations, new-window requests, the addresses
// the runtime would hand to the system's handlers, and pages of untrusted certificates. Each is
// put to the shell as its question; the answer is applied as it comes.
#include "shell/win32/webview2/webview2_webview.hpp"

#include <string>

#include "shell/win32/webview2/webview2_text.hpp"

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

bool user_initiated(auto* args) {
  BOOL user = FALSE;
  return SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
}

}  // namespace

Answer Webview2Webview::ask(const Question& question) const {
  return handlers_.ask ? handlers_.ask(question) : Answer::runtime_default;
}

HRESULT Webview2Webview::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) {
    // An address we cannot read cannot be asked about, so the window does not follow it.
    args->put_Cancel(TRUE);
    return S_OK;
  }
  std::string address = take_co_string(uri);
  // Without the launch event, this is the last point where a hand-over to the system's handler
  // for a scheme can be stopped.
  question::Navigation asked{address, user_initiated(args), launches_watched_};
  if (ask(asked) == Answer::cancel) args->put_Cancel(TRUE);
  return S_OK;
}

// Watched only on a runtime without the launch event (watch_launches).
HRESULT Webview2Webview::on_frame_navigation_starting(
    ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  std::string address = take_co_string(uri);
  if (ask(question::FrameNavigation{address, user_initiated(args)}) == Answer::cancel)
    args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT Webview2Webview::on_launching_scheme(
    ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) {
    // Nothing goes to the system that the shell could not be asked about.
    args->put_Cancel(TRUE);
    return S_OK;
  }
  std::string address = take_co_string(uri);
  if (ask(question::SchemeLaunch{address, user_initiated(args)}) == Answer::cancel)
    args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT Webview2Webview::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Whatever happens below, no window opens unless the shell asked for one.
  Answer answer = Answer::cancel;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(args->get_Uri(&uri))) {
    std::string address = take_co_string(uri);
    // A window opened without an address starts at about:blank.
    if (address.empty()) address = "about:blank";
    ComPtr<ICoreWebView2WindowFeatures> features;
    WindowFeatures read;
    if (SUCCEEDED(args->get_WindowFeatures(features.put()))) read = read_features(features.get());
    read.user_gesture = user_initiated(args);
    answer = ask(question::NewWindow{address, read});
  }
  // Handled with no window object: no window opens. The page's window.open still returns what
  // the runtime gives a handled request, a window object that loads nothing, not null.
  if (answer != Answer::go_on) args->put_Handled(TRUE);
  return S_OK;
}

// A page, frame or resource whose certificate the runtime does not trust. Unhandled, the runtime
// shows its interstitial, which lets the user go on to whatever answered: a forged service page
// would then get the page bridge and its invoke key.
HRESULT Webview2Webview::on_certificate_error(
    ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  LPWSTR uri = nullptr;
  Answer answer = Answer::cancel;
  if (SUCCEEDED(args->get_RequestUri(&uri))) {
    std::string address = take_co_string(uri);
    answer = ask(question::CertificateError{address});
  }
  if (answer == Answer::cancel) {
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
  } else if (answer == Answer::go_on) {
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
  }
  return S_OK;
}

}  // namespace dornavik::shell::webview2
