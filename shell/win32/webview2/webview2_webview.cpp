// The web view's life: made, made again after its browser process ends, reloaded after its
// renderer ends, and released on the thread that owns its window.
#include "shell/win32/webview2/webview2_webview.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/fail_fast.hpp"
#include "shell/win32/com_callback.hpp"
#include "shell/win32/webview2/webview2_http.hpp"
#include "shell/win32/webview2/webview2_interfaces.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::webview2 {

using win32::make_callback;
using win32::to_wide;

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
    // A code of E_ABORT alone is no closed window: the runtime may answer it with the window
    // still there.
    if (IsWindow(webview->parent_)) return std::unexpected(started.error());
    // The user closed the window before its web view was ready: a window closed, not a
    // failure. The shell hears of it once it holds the window.
    webview->closed_ = true;
    if (webview->post_ && webview->handlers_.closed) webview->post_(webview->handlers_.closed);
  }
  return webview;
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
    if (closed_ || !IsWindow(parent_)) return;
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

}  // namespace dornavik::shell::webview2
