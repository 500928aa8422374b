// Making the web view: its environment, its controller, its document scripts and its events, each
// step waiting for WebView2's answer on the window thread's messages.
#include "shell/win32/webview2/webview2_webview.hpp"

#include <string>
#include <utility>
#include <vector>

#include "bridge/scripts.hpp"
#include "shell/document_scripts.hpp"
#include "shell/win32/com_callback.hpp"
#include "shell/win32/webview2/webview2_interfaces.hpp"
#include "shell/win32/webview2/webview2_text.hpp"

namespace dornavik::shell::webview2 {

using win32::ComPtr;
using win32::make_callback;
using win32::to_wide;

namespace {

using bridge::kIpcAddress;
// Every document request, for the browser's speculative loads of them.
constexpr wchar_t kDocumentFilter[] = L"*";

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

// The failing call's HRESULT stays with the error: ERROR_INVALID_STATE (another copy on the same
// profile with other options) and the rest call for different things.
Error failure(std::string_view what, HRESULT result) {
  return Error{std::string(what) + " (" + hresult_text(result) + ")", static_cast<int>(result)};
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

}  // namespace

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
  // E_ABORT stands for a closed window only while the window is indeed gone; with the window
  // still there it is a failure like any other.
  if (!IsWindow(parent_)) {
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
  if (auto made = make_core(); !made) return made;
  if (auto applied = apply_settings(); !applied) return applied;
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

std::expected<void, Error> Webview2Webview::make_core() {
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
  return {};
}

std::expected<void, Error> Webview2Webview::apply_settings() {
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
  return {};
}

std::expected<void, Error> Webview2Webview::attach_events() {
  std::weak_ptr<Webview2Webview> weak = weak_from_this();
  auto* core = runtime_->core.get();
  if (auto watched = watch_navigations(weak); !watched) return watched;
  if (auto routed = route_requests(weak); !routed) return routed;
  if (auto added = watch(core, &ICoreWebView2::add_WebMessageReceived, weak,
                         &Webview2Webview::on_web_message, "cannot receive web messages");
      !added)
    return added;
  if (auto added =
          watch(core, &ICoreWebView2::add_ProcessFailed, weak, &Webview2Webview::on_process_failed,
                "cannot watch the browser's processes");
      !added)
    return added;
  if (auto watched = watch_certificates(weak); !watched) return watched;
  // Nothing follows the document's title: the window keeps the title it was given.
  return watch_launches(weak);
}

std::expected<void, Error> Webview2Webview::watch_certificates(
    const std::weak_ptr<Webview2Webview>& weak) {
  // A runtime before ICoreWebView2_14 has no such event and keeps its interstitial, with its way
  // through: nothing can be done about it there.
  auto core14 = runtime_->core.query<ICoreWebView2_14>(IID_ICoreWebView2_14);
  if (!core14) return {};
  return watch(core14.get(), &ICoreWebView2_14::add_ServerCertificateErrorDetected, weak,
               &Webview2Webview::on_certificate_error, "cannot watch certificate errors");
}

std::expected<void, Error> Webview2Webview::watch_navigations(
    const std::weak_ptr<Webview2Webview>& weak) {
  auto* core = runtime_->core.get();
  if (auto added = watch(core, &ICoreWebView2::add_NavigationStarting, weak,
                         &Webview2Webview::on_navigation_starting, "cannot watch navigations");
      !added)
    return added;
  return watch(core, &ICoreWebView2::add_NewWindowRequested, weak, &Webview2Webview::on_new_window,
               "cannot watch new-window requests");
}

std::expected<void, Error> Webview2Webview::route_requests(
    const std::weak_ptr<Webview2Webview>& weak) {
  auto& core = runtime_->core;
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
  return watch(core.get(), &ICoreWebView2::add_WebResourceRequested, weak,
               &Webview2Webview::on_resource_requested, "cannot route the ipc endpoint");
}

std::expected<void, Error> Webview2Webview::watch_launches(
    const std::weak_ptr<Webview2Webview>& weak) {
  // Every scheme but the web view's own leaves for the system's handler through the runtime's
  // prompt, which a frame of another site can raise with a gesture: none may go that way.
  // Without the launch event, frames' navigations are watched for those addresses alone; where
  // they stay in the frame, no rule is asked.
  launches_watched_ = false;
  if (auto core18 = runtime_->core.query<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
    if (auto added = watch(core18.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme, weak,
                           &Webview2Webview::on_launching_scheme, "cannot watch scheme launches");
        !added)
      return added;
    launches_watched_ = true;
    return {};
  }
  return watch(runtime_->core.get(), &ICoreWebView2::add_FrameNavigationStarting, weak,
               &Webview2Webview::on_frame_navigation_starting, "cannot watch frames' navigations");
}

}  // namespace dornavik::shell::webview2
