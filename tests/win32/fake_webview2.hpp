// A fake WebView2 runtime: COM objects implementing the SDK's interfaces (from its WebView2.h)
// that record what the host does with them and fire the web view's events on request. Handed
// to the host as its environment factory, where the loader would create the real environment.
// Every method a fake does not implement answers E_NOTIMPL.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2_environment.hpp"
#include "webview2_stubs.hpp"

namespace dornavik::win32::fake {

using shell::win32::ComPtr;

// The newest interface versions the fake runtime offers, to play an older runtime.
struct Versions {
  int settings = 9;    // ICoreWebView2Settings .. ICoreWebView2Settings9
  int controller = 4;  // ICoreWebView2Controller .. ICoreWebView2Controller4
  int core = 22;       // ICoreWebView2 .. ICoreWebView2_22
};

struct Filter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> source_kinds;
};

struct ScriptRun {
  std::string script;
  DWORD thread;
};

struct Response {
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// What the host did, as the runtime saw it; shared by every fake object.
struct Record {
  Versions versions;
  HRESULT environment_result = S_OK;  // what creating the environment answers
  // The environment factory's arguments.
  std::optional<std::wstring> browser_folder, user_data_folder;
  std::wstring browser_arguments, target_version;
  HWND controller_parent = nullptr;
  // Settings by WebView2's property name (controller properties included).
  std::map<std::string, BOOL> settings;
  std::vector<std::string> scripts;  // added at document creation, in order
  std::vector<std::string> navigations;
  std::vector<ScriptRun> executed;
  std::vector<Filter> filters;
  std::vector<RECT> bounds;
  int focus_moves = 0;
  // Deferrals of resource requests taken and not yet completed.
  int deferrals_waiting = 0;
  bool closed = false;
  int title_handlers = 0;
  int frame_navigation_handlers = 0;
  // Live fake objects: zero once the host has released every reference it took.
  std::atomic<int> live{0};
  // A Release below zero: someone gave back a reference it did not hold.
  std::atomic<bool> over_released{false};

  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_received;
  ICoreWebView2* core = nullptr;  // the sender handed to handlers; owned by the controller

  // Drops the handlers the host registered, which hold the host's web view.
  void forget_handlers();
};

// The factory the host is given: records its arguments, then completes with a fake environment.
shell::win32::EnvironmentFactory environment_factory(std::shared_ptr<Record> record);

struct Navigation {
  bool cancelled = false;
};
// Fires NavigationStarting for `uri`.
Navigation navigate(Record& record, std::wstring uri, bool user_initiated = true);

struct NewWindow {
  bool handled = false;
  bool window_given = false;
};
NewWindow request_new_window(Record& record, std::wstring uri, bool user_initiated);

// A request to a filtered address: answered while its event is handled (a response and no
// deferral), or later, when the host completes the deferral it took.
class ResourceRequest {
 public:
  bool deferred() const;
  bool completed() const;
  std::optional<Response> response() const;

  struct State;
  std::shared_ptr<State> state;
};
ResourceRequest request_resource(Record& record, std::wstring method, std::wstring uri,
                                 std::vector<std::pair<std::wstring, std::wstring>> headers,
                                 std::string body);

// Posts a web message; `text` absent: a message that is not a string (posted JSON).
void post_message(Record& record, std::wstring source, std::optional<std::wstring> text);

}  // namespace dornavik::win32::fake
