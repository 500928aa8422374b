// A fake WebView2 runtime: COM objects implementing the SDK's interfaces (from its WebView2.h)
// that record what the host does with them and fire the web view's events on request. Handed
// to the host as its environment factory, where the loader would create the real environment.
// Every method a fake does not implement answers E_NOTIMPL.
//
// The fake holds the host to the runtime's documented contract, each rule beside the SDK text it
// follows (WebView2.idl of the restored Microsoft.Web.WebView2 1.0.3719.77 package, under
// build/windows/nuget/microsoft.web.webview2/): the environment only on the program's own
// single-threaded apartment, every object on the thread that made it, completions later through
// that thread's messages, a page loaded before its document scripts were in place, creation
// aborted by a destroyed parent (inside DestroyWindow or later), a matched request left without a
// response going on to the network, the browser process ending (and with it the environment's
// making of web views), a closed web view refusing calls and letting its handlers go, the
// navigation event of the program's own Navigate and Reload, and what an older runtime's filter
// sees. It also does
// what the runtime does unasked: a page's renderer ending into an error page, an address of
// another scheme offered to the system's handler, the CORS preflight before the page's fetch,
// a response that cannot be made or set, and a deferral released without being completed.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2/webview2_environment.hpp"
#include "webview2_stubs.hpp"

namespace dornavik::shell::webview2::fake {

using shell::win32::ComPtr;

// The newest interface versions the fake runtime offers, to play an older runtime.
struct Versions {
  int settings = 9;    // ICoreWebView2Settings .. ICoreWebView2Settings9
  int controller = 4;  // ICoreWebView2Controller .. ICoreWebView2Controller4
  int core = 22;       // ICoreWebView2 .. ICoreWebView2_22
};

// Where a request comes from, for what an older runtime's filter lets through.
enum class Source { document, same_origin_frame, other_origin_frame, worker };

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
  HRESULT environment_result = S_OK;   // what creating the environment answers
  HRESULT controller_result = S_OK;    // what creating the controller answers
  HRESULT script_result = S_OK;        // what each document script's completion answers
  HRESULT response_result = S_OK;      // what making a resource response answers
  HRESULT put_response_result = S_OK;  // what setting a response on a request's event answers
  // What the runtime does with a resource request's deferral released without Complete: the
  // reference does not say, so the host must hold under either reading.
  enum class ReleasedDeferral { completes, stays_open };
  ReleasedDeferral released_deferral = ReleasedDeferral::completes;
  // The environment factory's arguments.
  std::optional<std::wstring> browser_folder, user_data_folder;
  std::wstring browser_arguments, target_version;
  HWND controller_parent = nullptr;
  // Settings by WebView2's property name (controller properties included).
  std::map<std::string, BOOL> settings;
  std::vector<std::string> scripts;  // added at document creation, in order
  std::vector<std::string> navigations;
  // Navigations made before every document script's completion had arrived: on the runtime,
  // pages that may run without those scripts.
  std::vector<std::string> pages_without_scripts;
  int scripts_waiting = 0;
  // Requests a filter matched that left the program for the network: the host's handler (or
  // its deferral) ended without a response.
  std::vector<std::string> escaped;
  // Calls the runtime refused, as "<method>: <why>" (another thread, a closed web view); written
  // from any thread.
  std::mutex refusals_lock;
  std::vector<std::string> refused;
  // The browser process ended: the web view is closed.
  bool browser_gone = false;
  // Whether the browser process of the environment that made the current web view ended; an
  // environment whose browser ended makes no web view again.
  std::shared_ptr<bool> browser;
  // Whether the E_ABORT of a creation whose parent window is destroyed comes inside
  // DestroyWindow, as the reference says of DestroyWindow, or later, through the messages.
  bool abort_inside_destroy = true;
  // The program's own navigations (Navigate, Reload) its NavigationStarting handler cancelled.
  std::vector<std::string> cancelled;
  // The page's renderer ended: the runtime's error page shows instead of the page.
  bool error_page = false;
  int reloads = 0;
  // Controller notifications: parent moves, visibility changes.
  int parent_moves = 0;
  std::vector<BOOL> visibility;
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
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  ComPtr<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external;
  ComPtr<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_error;
  // Addresses the runtime offered to the system's handler for their scheme, through its own
  // "open this app?" prompt: out of the program's hands.
  std::vector<std::string> launched;
  int controllers_made = 0;
  ICoreWebView2* core = nullptr;  // the sender handed to handlers; owned by the controller

  // For a driver of the whole program: told of the host's controller request and navigations
  // as the runtime sees them.
  std::function<void(HWND parent)> controller_asked;
  std::function<void(const std::string& uri)> navigated;

  // Drops the handlers the host registered, which hold the host's web view.
  void forget_handlers();
};

// The factory the host is given: records its arguments, then completes with a fake environment.
shell::webview2::EnvironmentFactory environment_factory(std::shared_ptr<Record> record);

// Starts watching the calling thread's COM initialisations, as the runtime check (the loader's
// first call) does; only an apartment the program made itself counts for the environment.
void watch_apartment();
// What the apartment rule answers on the calling thread: S_OK, CO_E_NOTINITIALIZED or
// RPC_E_CHANGED_MODE.
HRESULT apartment_check();

// Queues `task` on the calling thread's messages, as the runtime queues its completions.
void later(std::function<void()> task);

// Runs what the fake runtime has queued for this thread (its completions), as the thread's
// message loop would.
void run_queued();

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
struct RequestKind {
  Source source = Source::document;
  // What the request is for: the page's fetches, or a document (a navigation, a frame, or a
  // load the browser makes ahead of one).
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  // The body exists but the runtime hands no Content stream for it.
  bool content_missing = false;
  // The request's address cannot be read.
  bool unreadable = false;
};
ResourceRequest request_resource(Record& record, std::wstring method, std::wstring uri,
                                 std::vector<std::pair<std::wstring, std::wstring>> headers,
                                 std::string body, RequestKind kind = {});

// The server of `uri` (a page's navigation, or any other resource) answers with a certificate
// the runtime does not trust, and the runtime asks the host what to do.
struct CertificateOutcome {
  bool loaded = false;        // the request went on with the untrusted certificate
  bool interstitial = false;  // the runtime's error page, whose "continue" link goes on anyway
};
CertificateOutcome meet_untrusted_certificate(Record& record, std::wstring uri, bool navigation);

// A navigation of the page or of one of its frames (`from`: the document, or a frame of either
// origin) to `uri`, carried through as the runtime does: the navigation events, then, for a
// scheme the web view does not show itself, the hand-over to the system's handler for it.
struct ExternalNavigation {
  bool navigation_cancelled = false;
  bool launch_asked = false;  // LaunchingExternalUriScheme was raised
  bool launched = false;
};
ExternalNavigation navigate_to_scheme(Record& record, std::wstring uri, bool user_initiated,
                                      Source from = Source::document);

// A fetch the page's script makes to another origin, carried through as the browser carries it:
// a CORS preflight first where the request needs one, then the request, each a resource request
// of its own. Each step waits while its request is deferred; `advance` moves on once the host
// has answered.
class PageFetch {
 public:
  enum class State { waiting, resolved, rejected };
  State advance();
  State state() const { return state_; }
  // Why the page's fetch rejected.
  const std::string& why() const { return why_; }
  std::optional<ResourceRequest> preflight, request;
  // The answer's status and the headers the page's script may read of it.
  int status = 0;
  std::vector<std::pair<std::wstring, std::wstring>> readable;

  PageFetch(Record& record, std::wstring origin, std::wstring method, std::wstring uri,
            std::vector<std::pair<std::wstring, std::wstring>> headers, std::string body,
            RequestKind kind);

 private:
  State reject(std::string why);
  Record* record_;
  std::wstring origin_, method_, uri_;
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::string body_;
  RequestKind kind_;
  State state_ = State::waiting;
  std::string why_;
};
PageFetch fetch_from_page(Record& record, std::wstring origin, std::wstring method,
                          std::wstring uri,
                          std::vector<std::pair<std::wstring, std::wstring>> headers,
                          std::string body, RequestKind kind = {});

// A process of the web view fails, as ProcessFailed with `kind` reports it. The browser
// process: the web view is then closed and refuses every call. The page's renderer: the page
// shows the runtime's error page until it is reloaded or navigated.
void fail_process(Record& record, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
inline void fail_browser_process(Record& record) {
  fail_process(record, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}

// Posts a web message; `text` absent: a message that is not a string (posted JSON).
void post_message(Record& record, std::wstring source, std::optional<std::wstring> text);

}  // namespace dornavik::shell::webview2::fake
