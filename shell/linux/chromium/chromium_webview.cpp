#include "shell/linux/chromium/chromium_webview.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "shell/fail_fast.hpp"
#include "shell/linux/chromium/cdp/debugger.hpp"
#include "shell/linux/chromium/cdp/fetch.hpp"
#include "shell/linux/chromium/cdp/inspector.hpp"
#include "shell/linux/chromium/cdp/page.hpp"
#include "shell/linux/chromium/cdp/runtime.hpp"
#include "shell/linux/chromium/cdp/security.hpp"
#include "shell/linux/chromium/cdp/target.hpp"
#include "shell/linux/chromium/chromium_scripts.hpp"
#include "shell/linux/chromium/window_features.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell::chromium {

using cdp::fetch::ErrorReason;

ChromiumWebview::ChromiumWebview(std::string label, std::string target_id,
                                 std::shared_ptr<DevtoolsPipe> pipe, WebviewHandlers handlers,
                                 PostTask post)
    : label_(std::move(label)),
      target_id_(std::move(target_id)),
      pipe_(std::move(pipe)),
      handlers_(std::move(handlers)),
      post_(std::move(post)),
      commit_guard_(pipe_, navigation_rule(handlers_.ask), post_) {}

CommitGuard::Rule ChromiumWebview::navigation_rule(
    const std::function<Answer(const Question&)>& ask) {
  if (!ask) return {};
  return [ask](std::string_view address) {
    return ask(question::Navigation{address}) != Answer::cancel;
  };
}

Answer ChromiumWebview::ask(const Question& question) const {
  return handlers_.ask ? handlers_.ask(question) : Answer::runtime_default;
}

void ChromiumWebview::set_session(std::string session) {
  session_ = std::move(session);
  commit_guard_.set_session(session_);
}

void ChromiumWebview::close() {
  cdp::send(*pipe_, cdp::target::close_target(target_id_));
}

void ChromiumWebview::evaluate_script(std::string script) {
  cdp::send(*pipe_, cdp::runtime::evaluate(session_, std::move(script)));
}

void ChromiumWebview::handle_event(const cdp::AnyEvent& event, const std::string& session) {
  // Frames of other sites and workers have sessions of their own: their ipc requests and
  // new-window requests are ours to answer, the rest belongs to the top-level document.
  if (const auto* paused = std::get_if<cdp::fetch::RequestPaused>(&event)) {
    if (paused->url.starts_with(bridge::kIpcAddress)) {
      on_ipc_request_paused(*paused, session);
    } else {
      on_document_request_paused(*paused, session);
    }
  } else if (const auto* open = std::get_if<cdp::page::WindowOpen>(&event)) {
    on_window_open(*open);
  } else if (const auto* error = std::get_if<cdp::security::CertificateError>(&event)) {
    on_certificate_error(*error, session);
  } else if (session != session_) {
    return;
  } else if (const auto* called = std::get_if<cdp::runtime::BindingCalled>(&event)) {
    on_binding_called(*called);
  } else if (const auto* pause = std::get_if<cdp::debugger::Paused>(&event)) {
    // The top-level document's guard, or a `debugger` statement of the page or of a frame in the
    // same renderer.
    commit_guard_.paused(pause->call_frame);
  } else if (std::holds_alternative<cdp::inspector::TargetCrashed>(event)) {
    // Only the page's own renderer: a frame of another site in a renderer of its own is the
    // browser's to show (its session is not this one), as on Windows.
    post_([self = shared_from_this()] { self->reload_after_crash(); });
  } else {
    track_context(event);
  }
}

void ChromiumWebview::on_document_request_paused(const cdp::fetch::RequestPaused& paused,
                                                 const std::string& session) {
  // A document the browser fetches ahead of the user (speculative loading is off in the profile,
  // so mostly the page's own prefetch hints) goes on only where the shell keeps it; a refused one
  // is failed before it leaves, so no copy of it waits to be served to a click.
  if (paused.resource_type == "Document" && cdp::fetch::is_speculative(paused)) {
    post_([self = shared_from_this(), session, request_id = paused.request_id,
           address = paused.url + paused.url_fragment] {
      if (self->ask(question::SpeculativeLoad{address}) == Answer::cancel) {
        cdp::send(*self->pipe_, cdp::fetch::fail_request(session, request_id, ErrorReason::failed));
      } else {
        cdp::send(*self->pipe_, cdp::fetch::continue_request(session, request_id));
      }
    });
    return;
  }
  // Only the top-level document is put to the rule; frames go their own way unasked.
  if (session == session_ && paused.resource_type == "Document" && paused.frame_id == target_id_) {
    if (paused.at_response) {
      on_document_response(paused.request_id);
      return;
    }
    // The set-up waits for its replies on the loop thread, which reads this event: the rule is
    // asked here and now, so that the document's request goes out while the renderer starts.
    if (deciding_here()) {
      decide_navigation(paused.request_id, paused.url + paused.url_fragment);
      return;
    }
    auto self = shared_from_this();
    post_([self, request_id = paused.request_id, address = paused.url + paused.url_fragment] {
      self->decide_navigation(request_id, address);
    });
    return;
  }
  if (paused.at_response) {
    cdp::send(*pipe_, cdp::fetch::continue_response(session, paused.request_id));
    return;
  }
  cdp::send(*pipe_, cdp::fetch::continue_request(session, paused.request_id));
}

void ChromiumWebview::begin_start() {
  std::lock_guard guard(lock_);
  starting_on_ = std::this_thread::get_id();
}

bool ChromiumWebview::deciding_here() const {
  std::lock_guard guard(lock_);
  return starting_on_ == std::this_thread::get_id();
}

void ChromiumWebview::end_start(bool prepared) {
  std::vector<std::string> held;
  {
    std::lock_guard guard(lock_);
    starting_on_.reset();
    held.swap(held_responses_);
  }
  for (const auto& request_id : held) {
    if (prepared) {
      cdp::send(*pipe_, cdp::fetch::continue_response(session_, request_id));
    } else {
      // Aborted: the window shows nothing of a document it could not be made ready for.
      cdp::send(*pipe_, cdp::fetch::fail_request(session_, request_id, ErrorReason::aborted));
    }
  }
}

void ChromiumWebview::on_document_response(const std::string& request_id) {
  {
    std::lock_guard guard(lock_);
    if (starting_on_) {
      held_responses_.push_back(request_id);
      return;
    }
  }
  cdp::send(*pipe_, cdp::fetch::continue_response(session_, request_id));
}

void ChromiumWebview::decide_navigation(const std::string& request_id, std::string address) {
  // A paused document request is of the web's schemes: none is handed to the system from here.
  bool go_on = ask(question::Navigation{address}) != Answer::cancel;
  if (go_on) {
    commit_guard_.allowed(address);
    bool hold = false;
    {
      std::lock_guard guard(lock_);
      hold = starting_on_.has_value();
    }
    // Before the set-up is over the request may leave, but its document may not load: its
    // response pauses until end_start.
    cdp::send(*pipe_, cdp::fetch::continue_request(session_, request_id, hold));
  } else {
    // Aborted leaves the window on the page it shows, with no error page.
    cdp::send(*pipe_, cdp::fetch::fail_request(session_, request_id, ErrorReason::aborted));
  }
}

void ChromiumWebview::on_window_open(const cdp::page::WindowOpen& open) {
  // A window opened without an address starts at about:blank.
  std::string address = open.url.empty() ? std::string("about:blank") : open.url;
  WindowFeatures features = parse_window_features(open.window_features);
  // Only a request the user started may leave the program; an absent flag counts as none.
  features.user_gesture = open.user_gesture;
  auto self = shared_from_this();
  post_([self, address = std::move(address), features] {
    Answer answer = self->ask(question::NewWindow{address, features});
    // The pop-up blocker stops a request without the user's gesture after it is reported: no page
    // follows it, and its answer would be taken by the next page the browser opens.
    if (!features.user_gesture) return;
    std::lock_guard guard(self->lock_);
    self->new_window_answers_.push_back(answer);
  });
}

// The load waits until it is answered. There is no browser default to fall back on once the
// errors are overridden (its interstitial is gone), so only the shell's go-on lets it through.
void ChromiumWebview::on_certificate_error(const cdp::security::CertificateError& error,
                                           const std::string& session) {
  post_([self = shared_from_this(), session, id = error.event_id, address = error.request_url] {
    using cdp::security::CertificateErrorAction;
    const auto action = self->ask(question::CertificateError{address}) == Answer::go_on
                            ? CertificateErrorAction::proceed
                            : CertificateErrorAction::cancel;
    cdp::send(*self->pipe_, cdp::security::handle_certificate_error(session, id, action));
  });
}

bool ChromiumWebview::handle_new_window_target(const std::string& popup_target,
                                               const std::string& popup_session,
                                               const std::string& popup_address,
                                               bool shares_renderer) {
  Answer answer = Answer::cancel;
  bool asked = false;
  {
    std::lock_guard guard(lock_);
    if (!new_window_answers_.empty()) {
      answer = new_window_answers_.front();
      new_window_answers_.pop_front();
      asked = true;
    }
  }
  // A link the browser opens in a new tab or window for a click it saw itself (one of a frame,
  // which the page's new-tab click script does not reach) makes no window.open event: the page
  // arrives with its address. The browser's pop-up blocker lets such a page be made only for a
  // click of the user, so it goes to the rule as the user's request.
  if (!asked && !popup_address.empty() && popup_address != "about:blank") {
    WindowFeatures features;
    features.user_gesture = true;
    answer = ask(question::NewWindow{popup_address, features});
  }
  if (answer == Answer::go_on) {
    cdp::send(*pipe_, cdp::runtime::run_if_waiting_for_debugger(popup_session));
    cdp::send(*pipe_, cdp::target::detach_from_target(popup_session));
    return true;
  }
  // Denied: the page is closed before it loads anything, so nothing stays open.
  if (shares_renderer) {
    close_shared_renderer_page(popup_target, popup_session);
  } else {
    cdp::send(*pipe_, cdp::target::close_target(popup_target));
  }
  return false;
}

// A page opened by script shares its opener's renderer, which stays blocked for as long as the
// new page waits; closing it does not release the renderer. So it is let go with every request
// held back, then closed. Done off the loop, as the page answers only once it runs.
void ChromiumWebview::close_shared_renderer_page(const std::string& popup_target,
                                                 const std::string& popup_session) {
  page_releases_.post([&worker = page_releases_, pipe = pipe_, popup_target, popup_session] {
    constexpr std::chrono::milliseconds kLimit{5'000};
    constexpr cdp::fetch::RequestPattern kEveryRequest[] = {{.url_pattern = "*"}};
    (void)call_from_worker(worker, *pipe, cdp::fetch::enable(popup_session, kEveryRequest), kLimit);
    (void)call_from_worker(worker, *pipe, cdp::runtime::run_if_waiting_for_debugger(popup_session),
                           kLimit);
    cdp::send(*pipe, cdp::target::close_target(popup_target));
  });
}

void ChromiumWebview::on_binding_called(const cdp::runtime::BindingCalled& called) {
  if (called.name != kMessageBinding) return;
  std::string document_url;
  {
    std::lock_guard guard(lock_);
    // Only the top-level document posts to the shell, as with WebView2's web messages.
    if (!main_context_ || *main_context_ != called.context) return;
    document_url = document_url_;
  }
  auto self = shared_from_this();
  post_([self, text = called.payload, document_url = std::move(document_url)]() mutable {
    if (self->handlers_.web_message) {
      self->handlers_.web_message(self, std::move(text), std::move(document_url));
    }
  });
}

void ChromiumWebview::track_context(const cdp::AnyEvent& event) {
  namespace page = cdp::page;
  namespace runtime = cdp::runtime;
  std::lock_guard guard(lock_);
  if (const auto* created = std::get_if<runtime::ExecutionContextCreated>(&event)) {
    if (created->frame_id == target_id_ && created->is_default) main_context_ = created->context;
  } else if (const auto* destroyed = std::get_if<runtime::ExecutionContextDestroyed>(&event)) {
    if (main_context_ == destroyed->context) main_context_.reset();
  } else if (std::holds_alternative<runtime::ExecutionContextsCleared>(event)) {
    main_context_.reset();
  } else if (const auto* committed = std::get_if<page::FrameNavigated>(&event)) {
    if (committed->has_parent || committed->frame_id != target_id_) return;
    document_url_ = committed->url + committed->url_fragment;
    commit_guard_.committed(document_url_);
  } else if (const auto* moved = std::get_if<page::NavigatedWithinDocument>(&event)) {
    if (moved->frame_id == target_id_) document_url_ = moved->url;
  }
}

// On the loop thread. The browser shows its error page until the page is loaded again.
void ChromiumWebview::reload_after_crash() {
  if (is_closed()) return;
  // A page whose renderer keeps ending would otherwise come back without end.
  if (++renderer_restarts_ > kRendererRestarts) {
    fail_fast("the page's renderer process ended " + std::to_string(renderer_restarts_) +
              " times; the program gives up");
  }
  // The browser answers it itself while the page has no renderer, and the page's document
  // request pauses for the rule like any other.
  cdp::send(*pipe_, cdp::page::reload(session_));
}

void ChromiumWebview::mark_closed() {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
  }
  auto self = shared_from_this();
  post_([self] {
    if (self->handlers_.closed) self->handlers_.closed();
  });
}

bool ChromiumWebview::is_closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

}  // namespace dornavik::shell::chromium
