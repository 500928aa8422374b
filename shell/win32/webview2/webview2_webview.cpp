#include "shell/win32/webview2/webview2_webview.hpp"

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <expected>
#include <utility>
#include <variant>

#include "bridge/scripts.hpp"
#include "shell/document_scripts.hpp"
#include "shell/external_schemes.hpp"
#include "shell/fail_fast.hpp"
#include "shell/win32/com_callback.hpp"
#include "shell/win32/webview2/webview2_interfaces.hpp"
#include "shell/win32/webview2/webview2_ipc_exchange.hpp"
#include "shell/win32/webview2/webview2_text.hpp"
#include "url/url.hpp"

namespace dornavik::shell::win32 {

namespace {

using bridge::kIpcAddress;
// Every document request, for the browser's speculative loads of them.
constexpr wchar_t kDocumentFilter[] = L"*";
constexpr UINT_PTR kSubclassId = 0x57563254;  // one subclass of ours per window

// A request filter for the given source kinds where the runtime has that version
// (ICoreWebView2_22), else the plain one, which sees the top-level document's and same-origin
// frames' requests only; `every_kind` tells which was added.
HRESULT add_filter(ComPtr<ICoreWebView2>& core, const wchar_t* uri,
                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds, bool& every_kind) {
  every_kind = false;
  if (auto core22 = core.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
    HRESULT added =
        core22->AddWebResourceRequestedFilterWithRequestSourceKinds(uri, context, kinds);
    if (SUCCEEDED(added)) {
      every_kind = true;
      return added;
    }
  }
  return core->AddWebResourceRequestedFilter(uri, context);
}

std::string hresult_text(HRESULT result) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

Error failure(std::string_view what, HRESULT result) {
  return Error{std::string(what) + " (" + hresult_text(result) + ")"};
}

// Adds a handler for one of the web view's events through its add_XXX method: the handler calls
// `on` of the web view while it lives, and drops events without arguments. The registration
// token is not kept: no handler is removed before the core that holds it goes.
template <class Core, class Handler, class Args>
std::expected<void, Error> watch(Core* core,
                                 HRESULT (STDMETHODCALLTYPE Core::*add)(Handler*,
                                                                        EventRegistrationToken*),
                                 std::weak_ptr<Webview2Webview> weak,
                                 HRESULT (Webview2Webview::*on)(Args*), std::string_view cannot) {
  auto handler = make_callback<Handler>([weak, on](ICoreWebView2*, Args* args) {
    auto self = weak.lock();
    return self && args ? (self.get()->*on)(args) : S_OK;
  });
  EventRegistrationToken token{};
  if (HRESULT added = (core->*add)(handler.get(), &token); FAILED(added))
    return std::unexpected(failure(cannot, added));
  return {};
}

// The phrase of the status line; WebView2 wants one, the page never reads it.
const wchar_t* reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return L"OK";
    case 404:
      return L"Not Found";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 405:
      return L"Method Not Allowed";
    case 500:
      return L"Internal Server Error";
    case 503:
      return L"Service Unavailable";
    default:
      return L"";
  }
}

bridge::HeaderMap read_headers(ICoreWebView2HttpRequestHeaders* headers) {
  bridge::HeaderMap map;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (!headers || FAILED(headers->GetIterator(iterator.put())) || !iterator) return map;
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
      std::string name_text = take_co_string(name);
      map.append(std::move(name_text), take_co_string(value));
    }
    BOOL more = FALSE;
    if (FAILED(iterator->MoveNext(&more)) || !more) break;
  }
  return map;
}

// A body past the endpoint's limit is refused by it whatever follows, so one byte beyond the
// limit is all that is read of it.
// Absent when the stream failed: part of a body is no body.
std::optional<bridge::Bytes> read_stream(IStream* stream) {
  constexpr std::size_t kMost = bridge::kRequestBodyLimit + 1;
  bridge::Bytes bytes;
  if (!stream) return bytes;
  std::array<std::uint8_t, 64 * 1024> chunk;
  while (bytes.size() < kMost) {
    ULONG wanted = static_cast<ULONG>(std::min(chunk.size(), kMost - bytes.size()));
    ULONG read = 0;
    HRESULT result = stream->Read(chunk.data(), wanted, &read);
    if (FAILED(result)) return std::nullopt;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + std::min<ULONG>(read, wanted));
    if (result == S_FALSE || read == 0) break;
  }
  return bytes;
}

// Whether the request's headers say it carries a body: a length above zero, or a type of one.
bool declares_body(const bridge::HeaderMap& headers) {
  if (headers.get("Content-Type")) return true;
  auto length = headers.get("Content-Length");
  return length && !length->empty() && *length != "0";
}

// The rest of an ipc request, as the endpoint reads it, or the status that refuses it: nothing
// the runtime did not hand over is guessed.
std::expected<bridge::HttpRequest, std::uint16_t> read_ipc_request(
    ICoreWebView2WebResourceRequest* request, std::string url) {
  bridge::HttpRequest http;
  http.url = std::move(url);
  LPWSTR method = nullptr;
  if (SUCCEEDED(request->get_Method(&method))) http.method = take_co_string(method);
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put()))) http.headers = read_headers(headers.get());
  // The runtime may hand a request without the Origin its network stack adds later; the
  // endpoint cannot judge it, so the page is moved to posted messages, which carry their source.
  if (!http.headers.get("Origin")) return std::unexpected(std::uint16_t{400});
  ComPtr<IStream> content;
  HRESULT read = request->get_Content(content.put());
  // A body the runtime did not hand over is not an empty one.
  if (FAILED(read) || (!content && declares_body(http.headers)))
    return std::unexpected(std::uint16_t{400});
  auto body = read_stream(content.get());
  if (!body) return std::unexpected(std::uint16_t{400});
  http.body = std::move(*body);
  return http;
}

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

// A request refused: a status and nothing else. With no header allowing the page's origin, the
// page's fetch fails, as a request the browser failed would.
bridge::HttpAnswer refusal(std::uint16_t status) {
  return bridge::HttpAnswer{.status = status, .headers = {}, .body = std::string()};
}

std::span<const std::uint8_t> answer_bytes(const bridge::HttpAnswer& answer) {
  return std::visit(
      [](const auto& body) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()),
                                             body.size());
      },
      answer.body);
}

// Makes a response on `environment`: the answer, or a bare error where the answer cannot be
// made, so that no request the endpoint matched goes on to the network.
bool put_response(ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args,
                  const bridge::HttpAnswer& answer) {
  if (!environment || !args) return false;
  auto body = answer_bytes(answer);
  auto stream = ComPtr<IStream>::adopt(
      SHCreateMemStream(body.empty() ? nullptr : body.data(), static_cast<UINT>(body.size())));
  std::string header_text;
  for (const auto& [name, value] : answer.headers) {
    header_text += name;
    header_text += ": ";
    header_text += value;
    header_text += "\r\n";
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT made = E_OUTOFMEMORY;
  if (stream || body.empty()) {
    made = environment->CreateWebResourceResponse(stream.get(), answer.status,
                                                  reason_phrase(answer.status),
                                                  to_wide(header_text).c_str(), response.put());
  }
  if (FAILED(made) || !response) {
    made = environment->CreateWebResourceResponse(nullptr, 500, reason_phrase(500), L"",
                                                  response.put());
  }
  return SUCCEEDED(made) && response && SUCCEEDED(args->put_Response(response.get()));
}

}  // namespace

void Webview2Webview::Runtime::close() {
  // A request still waiting is refused with the web view that asked; one whose refusal cannot
  // be put is let go only once the web view is closed, never completed without an answer.
  for (auto& [id, waiting] : pending) {
    if (put_response(environment.get(), waiting.args.get(), refusal(503))) {
      waiting.deferral->Complete();
    } else {
      stranded.push_back(std::move(waiting.deferral));
    }
  }
  if (controller) controller->Close();
  pending.clear();
  stranded.clear();
  core.reset();
  controller.reset();
  environment.reset();
}

Webview2Webview::Webview2Webview(std::string label, HWND parent, WebviewHandlers handlers,
                                 PostTask post, WindowSettings settings, EnvironmentFactory factory)
    : label_(std::move(label)),
      parent_(parent),
      ui_thread_(GetCurrentThreadId()),
      handlers_(std::move(handlers)),
      post_(std::move(post)),
      settings_(std::move(settings)),
      factory_(std::move(factory)),
      runtime_(std::make_unique<Runtime>()) {}

Webview2Webview::~Webview2Webview() {
  if (!runtime_) return;
  if (GetCurrentThreadId() == ui_thread_) {
    runtime_->close();
    return;
  }
  // WebView2's objects belong to the window's thread, as does their last release.
  std::shared_ptr<Runtime> runtime(std::move(runtime_));
  if (post_) post_([runtime] { runtime->close(); });
}

std::expected<std::shared_ptr<Webview2Webview>, Error> Webview2Webview::create(
    HWND parent, const WindowSettings& settings, WebviewHandlers handlers, PostTask post,
    const EnvironmentFactory& factory) {
  auto webview = std::make_shared<Webview2Webview>(settings.label, parent, std::move(handlers),
                                                   std::move(post), settings, factory);
  if (auto started = webview->start(); !started) {
    webview->runtime_->close();
    if (started.error().code != static_cast<int>(E_ABORT)) return std::unexpected(started.error());
    // The user closed the window before its web view was ready: a window closed, not a
    // failure. The shell hears of it once it holds the window.
    webview->closed_ = true;
    if (webview->post_ && webview->handlers_.closed) webview->post_(webview->handlers_.closed);
  }
  return webview;
}

// The small shared states below are made with `new`: each make_shared type adds a deleter
// lookup comparing type_info, and past a few of them GCC 12 for mingw emits its own copy of
// type_info's operator==, which clashes with libstdc++'s in the static link (GCC bug 110572).
std::expected<void, Error> Webview2Webview::wait_for(const std::shared_ptr<bool>& done) {
  while (!*done) {
    if (!IsWindow(parent_)) break;
    MSG message;
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The loop was asked to end meanwhile; the request stays for the loop to see.
      PostQuitMessage(static_cast<int>(message.wParam));
      return std::unexpected(Error{"the event loop ended before the web view was created"});
    }
    if (got == -1) return std::unexpected(failure("cannot read the window's messages", E_FAIL));
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!IsWindow(parent_)) {
    return std::unexpected(
        Error{"the window was closed before its web view was ready", static_cast<int>(E_ABORT)});
  }
  return {};
}

std::expected<ComPtr<ICoreWebView2Environment>, Error> Webview2Webview::create_environment() {
  struct Answer {
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
  };
  // Shared with the handler, which the runtime may still call after a failure returned.
  auto answer = std::shared_ptr<Answer>(new Answer);
  auto done = std::shared_ptr<bool>(new bool(false));
  auto created = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [answer, done](HRESULT result, ICoreWebView2Environment* environment) {
        answer->result = SUCCEEDED(result) && !environment ? E_POINTER : result;
        answer->environment = ComPtr<ICoreWebView2Environment>(environment);
        *done = true;
        return S_OK;
      });
  auto options = make_environment_options(to_wide(settings_.additional_browser_arguments));
  std::wstring data_folder = settings_.data_folder ? settings_.data_folder->wstring() : L"";
  // The browser folder is left to the loader (its environment variable and policy).
  HRESULT asked = factory_(nullptr, settings_.data_folder ? data_folder.c_str() : nullptr,
                           options.get(), created.get());
  if (FAILED(asked))
    return std::unexpected(failure("cannot create the WebView2 environment", asked));
  if (auto waited = wait_for(done); !waited) return std::unexpected(waited.error());
  if (FAILED(answer->result))
    return std::unexpected(failure("cannot create the WebView2 environment", answer->result));
  return std::move(answer->environment);
}

std::expected<ComPtr<ICoreWebView2Controller>, Error> Webview2Webview::create_controller() {
  struct Answer {
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Controller> controller;
  };
  auto answer = std::shared_ptr<Answer>(new Answer);
  auto done = std::shared_ptr<bool>(new bool(false));
  auto created = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [answer, done](HRESULT result, ICoreWebView2Controller* controller) {
        answer->result = SUCCEEDED(result) && !controller ? E_POINTER : result;
        answer->controller = ComPtr<ICoreWebView2Controller>(controller);
        *done = true;
        return S_OK;
      });
  HRESULT asked = runtime_->environment->CreateCoreWebView2Controller(parent_, created.get());
  if (FAILED(asked)) return std::unexpected(failure("cannot create the web view", asked));
  if (auto waited = wait_for(done); !waited) return std::unexpected(waited.error());
  // E_ABORT: the parent was destroyed before the web view was made.
  if (answer->result == E_ABORT || !IsWindow(parent_)) {
    return std::unexpected(
        Error{"the window was closed before its web view was ready", static_cast<int>(E_ABORT)});
  }
  if (FAILED(answer->result))
    return std::unexpected(failure("cannot create the web view", answer->result));
  return std::move(answer->controller);
}

std::expected<void, Error> Webview2Webview::add_scripts() {
  // A script is in place only once its completion reported success; the start address is not
  // loaded before all are, or its page could run without the bridge.
  struct Answers {
    std::size_t waiting = 0;
    HRESULT failed = S_OK;
  };
  auto answers = std::shared_ptr<Answers>(new Answers);
  // A runtime whose filter misses the workers' requests starts the page on posted messages:
  // the mark goes in before the bridge reads it.
  std::vector<std::string_view> scripts;
  if (ipc_by_messages_only_) scripts.push_back(bridge::ipc_by_messages_script());
  scripts.insert(scripts.end(), settings_.scripts.begin(), settings_.scripts.end());
  auto done = std::shared_ptr<bool>(new bool(scripts.empty()));
  for (const auto& script : scripts) {
    auto added = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [answers, done](HRESULT result, LPCWSTR) {
          if (FAILED(result) && SUCCEEDED(answers->failed)) answers->failed = result;
          if (--answers->waiting == 0) *done = true;
          return S_OK;
        });
    ++answers->waiting;
    HRESULT asked = runtime_->core->AddScriptToExecuteOnDocumentCreated(
        to_wide(top_level_only(script)).c_str(), added.get());
    if (FAILED(asked)) return std::unexpected(failure("cannot add a document script", asked));
  }
  if (auto waited = wait_for(done); !waited) return std::unexpected(waited.error());
  if (FAILED(answers->failed))
    return std::unexpected(failure("cannot add a document script", answers->failed));
  return {};
}

std::expected<void, Error> Webview2Webview::start() {
  auto environment = create_environment();
  if (!environment) return std::unexpected(environment.error());
  runtime_->environment = std::move(*environment);

  auto controller = create_controller();
  if (!controller) return std::unexpected(controller.error());
  runtime_->controller = std::move(*controller);
  HRESULT got = runtime_->controller->get_CoreWebView2(runtime_->core.put());
  if (FAILED(got) || !runtime_->core) {
    return std::unexpected(
        failure("the web view has no CoreWebView2", FAILED(got) ? got : E_POINTER));
  }

  ComPtr<ICoreWebView2Settings> core_settings;
  if (HRESULT read = runtime_->core->get_Settings(core_settings.put()); FAILED(read)) {
    return std::unexpected(failure("cannot read the web view's settings", read));
  }
  settings_outcome_ =
      apply_webview_settings(core_settings.get(), runtime_->controller.get(), settings_.webview);
  // The settings make it visible; a window minimised meanwhile shows nothing of it, and no
  // message of the window's will say so to the web view until it is restored.
  minimised_ = IsIconic(parent_) != FALSE;
  if (minimised_) runtime_->controller->put_IsVisible(FALSE);

  // Known before the document scripts go in: a runtime without request source kinds
  // (ICoreWebView2_22) cannot show the host a worker's request.
  ipc_by_messages_only_ = !runtime_->core.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  if (auto scripts = add_scripts(); !scripts) return scripts;
  if (auto attached = attach_events(); !attached) return attached;
  follow_parent();
  resize();

  HRESULT navigated = runtime_->core->Navigate(to_wide(settings_.start_address).c_str());
  if (FAILED(navigated))
    return std::unexpected(failure("cannot load the start address", navigated));
  focus();
  return {};
}

std::expected<void, Error> Webview2Webview::attach_events() {
  std::weak_ptr<Webview2Webview> weak = weak_from_this();
  auto& core = runtime_->core;

  if (auto added = watch(core.get(), &ICoreWebView2::add_NavigationStarting, weak,
                         &Webview2Webview::on_navigation_starting, "cannot watch navigations");
      !added)
    return added;
  if (auto added = watch(core.get(), &ICoreWebView2::add_NewWindowRequested, weak,
                         &Webview2Webview::on_new_window, "cannot watch new-window requests");
      !added)
    return added;

  // Frames' requests and service workers' pass through the filter only when it is added for
  // every source kind. A runtime without that version shows the top-level document's and
  // same-origin frames' requests only: a worker's would pass it for the network, so the page
  // starts on posted messages there, and any ipc request that still comes is refused.
  const std::wstring ipc_filter = to_wide(kIpcAddress) + L"*";
  bool every_kind = false;
  HRESULT filtered = add_filter(core, ipc_filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL, every_kind);
  ipc_by_messages_only_ = ipc_by_messages_only_ || !every_kind;
  if (FAILED(filtered)) return std::unexpected(failure("cannot route the ipc endpoint", filtered));
  // A document the browser prefetches or prerenders is fetched before any navigation event: the
  // navigation rule never sees it, so the filter keeps such loads to the window's own site.
  HRESULT speculative =
      add_filter(core, kDocumentFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, every_kind);
  if (FAILED(speculative))
    return std::unexpected(failure("cannot watch the browser's speculative loads", speculative));
  if (auto added = watch(core.get(), &ICoreWebView2::add_WebResourceRequested, weak,
                         &Webview2Webview::on_resource_requested, "cannot route the ipc endpoint");
      !added)
    return added;
  if (auto added = watch(core.get(), &ICoreWebView2::add_WebMessageReceived, weak,
                         &Webview2Webview::on_web_message, "cannot receive web messages");
      !added)
    return added;
  if (auto added =
          watch(core.get(), &ICoreWebView2::add_ProcessFailed, weak,
                &Webview2Webview::on_process_failed, "cannot watch the browser's processes");
      !added)
    return added;

  // Every scheme but the web view's own leaves for the system's handler through the runtime's
  // prompt, which a frame of another site can raise with a gesture: none may go that way.
  launches_watched_ = false;
  if (auto core18 = core.query<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
    if (auto added = watch(core18.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme, weak,
                           &Webview2Webview::on_launching_scheme, "cannot watch scheme launches");
        !added)
      return added;
    launches_watched_ = true;
  } else if (auto added = watch(core.get(), &ICoreWebView2::add_FrameNavigationStarting, weak,
                                &Webview2Webview::on_frame_navigation_starting,
                                "cannot watch frames' navigations");
             !added) {
    return added;
  }

  // Nothing follows the document's title: the window keeps the title it was given. Frames'
  // navigations stay in their frame, unasked.
  return {};
}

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

// A request of the ipc endpoint leaves this handler with a response or a deferral holding one to
// come, never for the network. Any other is a document request, which goes on unless it is a
// speculative load of a page the window would not keep.
HRESULT Webview2Webview::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) {
    // Unreadable: neither an ipc request nor a document can be let through unjudged.
    settle(args, refusal(400));
    return S_OK;
  }
  std::string address = take_co_string(uri);
  if (!address.starts_with(kIpcAddress)) {
    on_document_request(args, request.get(), address);
    return S_OK;
  }
  // A refusal the page's fetch cannot read turns its transport to posted messages.
  if (ipc_by_messages_only_) {
    settle(args, refusal(403));
    return S_OK;
  }
  // Before any of it is read: a page must not keep the browser's requests waiting without bound.
  if (runtime_->pending.size() >= kIpcWaitingLimit) {
    settle(args, refusal(503));
    return S_OK;
  }
  auto http = read_ipc_request(request.get(), std::move(address));
  if (!http) {
    settle(args, refusal(http.error()));
    return S_OK;
  }
  on_ipc_request(args, *std::move(http));
  return S_OK;
}

// Answered at once when the handler replies or refuses before it returns; otherwise deferred.
void Webview2Webview::on_ipc_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                                     bridge::HttpRequest http) {
  if (!handlers_.ipc_request) {
    settle(args, refusal(404));
    return;
  }
  std::uint64_t id = next_request_++;
  std::weak_ptr<Webview2Webview> weak = weak_from_this();
  PostTask post = post_;
  IpcExchange exchange([weak, post, id](std::optional<bridge::HttpAnswer> answer) {
    // From any thread: WebView2's objects are touched on the window's thread only.
    post([weak, id, answer = std::move(answer)] {
      if (auto self = weak.lock()) self->answer_ipc(id, answer);
    });
  });
  handlers_.ipc_request(shared_from_this(), std::move(http), exchange.reply());

  auto outcome = exchange.handler_returned();
  if (const auto* answer = std::get_if<bridge::HttpAnswer>(&outcome)) {
    settle(args, *answer);
    return;
  }
  if (std::holds_alternative<IpcExchange::Refused>(outcome)) {
    settle(args, refusal(403));
    return;
  }
  // The answer comes later, through the loop, after the deferral is in place below.
  Pending pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), {}};
  if (FAILED(args->GetDeferral(pending.deferral.put())) || !pending.deferral) {
    settle(args, refusal(503));
    return;
  }
  runtime_->pending.emplace(id, std::move(pending));
}

void Webview2Webview::on_document_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                                          ICoreWebView2WebResourceRequest* request,
                                          const std::string& address) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  bridge::HeaderMap read;
  if (SUCCEEDED(request->get_Headers(headers.put()))) read = read_headers(headers.get());
  auto purpose = read.get("Sec-Purpose");
  if (!purpose) return;  // a navigation: the navigation rule has it
  std::string lower(*purpose);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  bool speculative =
      lower.find("prefetch") != std::string::npos || lower.find("prerender") != std::string::npos;
  if (speculative && !kept_in_window(address)) settle(args, refusal(403));
}

bool Webview2Webview::kept_in_window(std::string_view address) const {
  // The navigation rule keeps in the window the web addresses of the start address's host (the
  // service host) and leaves other schemes to the web view; it is not asked here, as it hands
  // what it refuses to the system, which a page merely hinted at must never reach.
  auto parsed = url::parse(address);
  if (!parsed) return false;
  if (!url::is_web_scheme(parsed->scheme())) return true;
  auto start = url::parse(settings_.start_address);
  return start && parsed->host() && start->host() && *parsed->host() == *start->host();
}

void Webview2Webview::answer_ipc(std::uint64_t id,
                                 const std::optional<bridge::HttpAnswer>& answer) {
  if (!runtime_) return;
  auto found = runtime_->pending.find(id);
  if (found == runtime_->pending.end()) return;
  Pending pending = std::move(found->second);
  runtime_->pending.erase(found);
  // Completed only with a response in place: a deferral completed without one would send the
  // request, invoke key and all, to the network. One that cannot be answered stays open until
  // its web view ends: whether the runtime completes a deferral merely released is not written
  // anywhere, so none is released before then.
  if (respond(pending.args.get(), answer ? *answer : refusal(403))) {
    pending.deferral->Complete();
  } else {
    runtime_->stranded.push_back(std::move(pending.deferral));
  }
}

bool Webview2Webview::respond(ICoreWebView2WebResourceRequestedEventArgs* args,
                              const bridge::HttpAnswer& answer) {
  return runtime_ && put_response(runtime_->environment.get(), args, answer);
}

void Webview2Webview::settle(ICoreWebView2WebResourceRequestedEventArgs* args,
                             const bridge::HttpAnswer& answer) {
  if (respond(args, answer) || !runtime_) return;
  // A handler that returns with neither a response nor a deferral lets the request go on
  // (WebView2.idl:2636-2637). Held open, it waits with the page until the web view ends; a
  // runtime that cannot give a deferral either leaves nothing more to try.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (SUCCEEDED(args->GetDeferral(deferral.put())) && deferral)
    runtime_->stranded.push_back(std::move(deferral));
}

HRESULT Webview2Webview::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  std::string document_url = take_co_string(source);
  LPWSTR text = nullptr;
  // Only strings are messages of the bridge; anything else posted is dropped.
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  std::string message = take_co_string(text);
  if (handlers_.web_message) {
    handlers_.web_message(shared_from_this(), std::move(message), std::move(document_url));
  }
  return S_OK;
}

HRESULT Webview2Webview::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  std::weak_ptr<Webview2Webview> weak = weak_from_this();
  // The page's renderer: the runtime shows its error page in a new one until the page is
  // reloaded. A frame's renderer, an unresponsive one and the other processes are the
  // runtime's to make again by itself.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    post_([weak] {
      if (auto self = weak.lock()) self->reload();
    });
    return S_OK;
  }
  // With the browser process the web view is closed and only a new one brings the page back.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return S_OK;
  // Not inside the event: making a web view waits on the thread's messages.
  post_([weak] {
    if (auto self = weak.lock()) self->restart();
  });
  return S_OK;
}

void Webview2Webview::reload() {
  if (closed_ || !runtime_ || !runtime_->core) return;
  // A page whose renderer keeps ending would otherwise come back without end.
  if (++renderer_restarts_ > kBrowserRestarts) {
    fail_fast("the page's renderer process ended " + std::to_string(renderer_restarts_) +
              " times; the program gives up");
  }
  runtime_->core->Reload();
}

void Webview2Webview::restart() {
  if (closed_ || !IsWindow(parent_)) return;
  if (++browser_restarts_ > kBrowserRestarts) {
    fail_fast("the web view's browser process ended " + std::to_string(browser_restarts_) +
              " times; the program gives up");
  }
  runtime_->close();
  runtime_ = std::make_unique<Runtime>();
  ipc_by_messages_only_ = false;
  if (auto started = start(); !started) {
    runtime_->close();
    // The window was closed meanwhile: its end is reported as usual.
    if (closed_ || started.error().code == static_cast<int>(E_ABORT)) return;
    fail_fast("the web view could not be made again after its browser process ended: " +
              started.error().message);
  }
}

void Webview2Webview::evaluate_script(std::string script) {
  std::weak_ptr<Webview2Webview> weak = weak_from_this();
  post_([weak, script = std::move(script)] {
    auto self = weak.lock();
    if (!self || !self->runtime_ || !self->runtime_->core) return;
    // The result is the page's business; the bridge never reads it.
    auto ignored = make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    self->runtime_->core->ExecuteScript(to_wide(script).c_str(), ignored.get());
  });
}

void Webview2Webview::close() {
  PostMessageW(parent_, WM_CLOSE, 0, 0);
}

void Webview2Webview::follow_parent() {
  if (following_parent_) return;
  following_parent_ = true;
  auto* data = new std::weak_ptr<Webview2Webview>(weak_from_this());
  if (!SetWindowSubclass(parent_, parent_proc, kSubclassId, reinterpret_cast<DWORD_PTR>(data))) {
    delete data;
  }
}

void Webview2Webview::resize() {
  if (!runtime_ || !runtime_->controller) return;
  RECT client{};
  if (GetClientRect(parent_, &client)) runtime_->controller->put_Bounds(client);
}

void Webview2Webview::focus() {
  if (!runtime_ || !runtime_->controller) return;
  runtime_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Webview2Webview::on_parent_destroyed() {
  if (closed_) return;
  closed_ = true;
  if (runtime_) runtime_->close();
  if (handlers_.closed) handlers_.closed();
}

LRESULT CALLBACK Webview2Webview::parent_proc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR data) {
  auto* weak = reinterpret_cast<std::weak_ptr<Webview2Webview>*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, parent_proc, id);
    delete weak;
    return DefSubclassProc(window, message, wparam, lparam);
  }
  LRESULT result = DefSubclassProc(window, message, wparam, lparam);
  // Held for the call: the close report may drop the shell's last reference.
  if (auto self = weak->lock()) {
    switch (message) {
      case WM_SIZE:
        // WebView2.idl:3459-3464: the web view gets no message when its top window is
        // minimised or restored; it is told to stop drawing while nothing of it shows.
        if (wparam == SIZE_MINIMIZED) {
          self->minimised_ = true;
          if (self->runtime_ && self->runtime_->controller)
            self->runtime_->controller->put_IsVisible(FALSE);
          break;
        }
        if (self->minimised_) {
          self->minimised_ = false;
          if (self->runtime_ && self->runtime_->controller)
            self->runtime_->controller->put_IsVisible(TRUE);
        }
        self->resize();
        break;
      case WM_MOVE:
      case WM_MOVING:
        // For accessibility and the web view's own pop-ups, which place themselves on screen.
        if (self->runtime_ && self->runtime_->controller)
          self->runtime_->controller->NotifyParentWindowPositionChanged();
        break;
      case WM_SETFOCUS:
        self->focus();
        break;
      case WM_DESTROY:
        self->on_parent_destroyed();
        break;
      default:
        break;
    }
  }
  return result;
}

}  // namespace dornavik::shell::win32
