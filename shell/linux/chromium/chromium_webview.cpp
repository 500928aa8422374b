#include "shell/linux/chromium/chromium_webview.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "shell/fail_fast.hpp"
#include "shell/linux/chromium/cdp/debugger.hpp"
#include "shell/linux/chromium/cdp/fetch.hpp"
#include "shell/linux/chromium/cdp/input.hpp"
#include "shell/linux/chromium/cdp/inspector.hpp"
#include "shell/linux/chromium/cdp/page.hpp"
#include "shell/linux/chromium/cdp/runtime.hpp"
#include "shell/linux/chromium/cdp/target.hpp"
#include "shell/linux/chromium/chromium_scripts.hpp"
#include "shell/linux/chromium/window_features.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell::chromium {

namespace {

using cdp::fetch::ErrorReason;

using bridge::kIpcAddress;

// The reply to a paused ipc request: fulfilled with the shell's answer, or failed at once when
// the request is let go unanswered (turned away by the endpoint, or a shell that has gone), so
// nothing waits in the browser.
IpcReply reply_to_paused(std::weak_ptr<DevtoolsPipe> pipe, std::string session,
                         std::string request_id) {
  return IpcReply([pipe = std::move(pipe), session = std::move(session),
                   request_id = std::move(request_id)](std::optional<bridge::HttpAnswer> answer) {
    auto live = pipe.lock();
    if (!live) return;
    if (!answer) {
      cdp::send(*live, cdp::fetch::fail_request(session, request_id, ErrorReason::failed));
      return;
    }
    std::vector<cdp::fetch::Header> headers;
    for (const auto& [name, value] : answer->headers) headers.emplace_back(name, value);
    cdp::send(*live, cdp::fetch::fulfill_request(session, request_id, answer->status, headers,
                                                 answer->body_bytes()));
  });
}

// How many addresses the rule let through are remembered until their document commits.
constexpr std::size_t kAllowedRemembered = 16;

}  // namespace

ChromiumWebview::ChromiumWebview(std::string label, std::string target_id,
                                 std::shared_ptr<DevtoolsPipe> pipe, WebviewHandlers handlers,
                                 PostTask post)
    : label_(std::move(label)),
      target_id_(std::move(target_id)),
      pipe_(std::move(pipe)),
      handlers_(std::move(handlers)),
      post_(std::move(post)) {}

void ChromiumWebview::close() {
  cdp::send(*pipe_, cdp::target::close_target(target_id_));
}

void ChromiumWebview::evaluate_script(std::string script) {
  cdp::send(*pipe_, cdp::runtime::evaluate(session_, std::move(script)));
}

std::future<Reply> ChromiumWebview::evaluate_for_result(std::string expression, bool user_gesture) {
  return cdp::request(*pipe_, cdp::runtime::evaluate_to_value(
                                  session_, std::move(expression),
                                  {.await_promise = true, .user_gesture = user_gesture}));
}

std::future<Reply> ChromiumWebview::click(double x, double y, int modifiers,
                                          std::string_view button) {
  cdp::input::MouseEvent press{.type = "mousePressed",
                               .x = x,
                               .y = y,
                               .modifiers = modifiers,
                               .button = button,
                               .click_count = 1};
  cdp::input::MouseEvent release = press;
  release.type = "mouseReleased";
  cdp::send(*pipe_, cdp::input::dispatch_mouse_event(session_, press));
  return cdp::request(*pipe_, cdp::input::dispatch_mouse_event(session_, release));
}

void ChromiumWebview::crash_renderer() {
  cdp::send(*pipe_, cdp::page::crash(session_));
}

void ChromiumWebview::handle_event(const cdp::AnyEvent& event, const std::string& session) {
  // Frames of other sites and workers have sessions of their own: their ipc requests and
  // new-window requests are ours to answer, the rest belongs to the top-level document.
  if (const auto* paused = std::get_if<cdp::fetch::RequestPaused>(&event)) {
    on_request_paused(*paused, session);
  } else if (const auto* open = std::get_if<cdp::page::WindowOpen>(&event)) {
    on_window_open(*open);
  } else if (session != session_) {
    return;
  } else if (const auto* called = std::get_if<cdp::runtime::BindingCalled>(&event)) {
    on_binding_called(*called);
  } else if (const auto* pause = std::get_if<cdp::debugger::Paused>(&event)) {
    on_paused(*pause);
  } else if (std::holds_alternative<cdp::inspector::TargetCrashed>(event)) {
    // Only the page's own renderer: a frame of another site in a renderer of its own is the
    // browser's to show (its session is not this one), as on Windows.
    post_([self = shared_from_this()] { self->reload_after_crash(); });
  } else {
    track_context(event);
  }
}

void ChromiumWebview::on_request_paused(const cdp::fetch::RequestPaused& paused,
                                        const std::string& session) {
  if (paused.url.starts_with(kIpcAddress)) {
    if (!paused.body) {
      cdp::send(*pipe_, cdp::fetch::fail_request(session, paused.request_id, ErrorReason::failed));
      return;
    }
    bridge::HttpRequest http;
    http.method = paused.method;
    http.url = paused.url;
    for (const auto& [name, value] : paused.headers) http.headers.append(name, value);
    http.body = *paused.body;
    auto reply = reply_to_paused(pipe_, session, paused.request_id);
    auto self = shared_from_this();
    post_([self, reply = std::move(reply), http = std::move(http)]() mutable {
      self->answer_ipc(std::move(http), std::move(reply));
    });
    return;
  }
  // Speculative loading is switched off; a document the browser would still fetch ahead is
  // failed before it leaves, whatever its address, so there is never a copy of it to serve. (The
  // rule cannot be asked here: it hands out what it refuses, and nobody has clicked yet.)
  if (paused.resource_type == "Document" && cdp::fetch::is_speculative(paused)) {
    cdp::send(*pipe_, cdp::fetch::fail_request(session, paused.request_id, ErrorReason::failed));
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

void ChromiumWebview::answer_ipc(bridge::HttpRequest request, IpcReply reply) {
  if (!handlers_.ipc_request) {
    reply(bridge::HttpAnswer{.status = 404, .headers = {}, .body = std::string()});
    return;
  }
  handlers_.ipc_request(shared_from_this(), std::move(request), std::move(reply));
}

void ChromiumWebview::decide_navigation(const std::string& request_id, std::string address) {
  bool go_on = !handlers_.navigation || handlers_.navigation(address);
  if (go_on) {
    bool hold = false;
    {
      std::lock_guard guard(lock_);
      allowed_documents_.push_back(address);
      if (allowed_documents_.size() > kAllowedRemembered) allowed_documents_.pop_front();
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
    NewWindowAnswer answer = self->handlers_.new_window
                                 ? self->handlers_.new_window(address, features)
                                 : NewWindowAnswer::deny;
    std::lock_guard guard(self->lock_);
    self->new_window_answers_.push_back(answer);
  });
}

bool ChromiumWebview::handle_new_window_target(const std::string& popup_target,
                                               const std::string& popup_session,
                                               const std::string& popup_address,
                                               bool shares_renderer) {
  NewWindowAnswer answer = NewWindowAnswer::deny;
  bool asked = false;
  {
    std::lock_guard guard(lock_);
    if (!new_window_answers_.empty()) {
      answer = new_window_answers_.front();
      new_window_answers_.pop_front();
      asked = true;
    }
  }
  // A link opened in a new tab or window by Ctrl-, Shift- or a middle click makes no window.open
  // event: the page arrives with its address. The browser's pop-up blocker lets such a page be
  // made only for a click of the user, so it goes to the rule as the user's request.
  if (!asked && !popup_address.empty() && popup_address != "about:blank") {
    WindowFeatures features;
    features.user_gesture = true;
    answer = handlers_.new_window ? handlers_.new_window(popup_address, features)
                                  : NewWindowAnswer::deny;
  }
  if (answer == NewWindowAnswer::allow) {
    cdp::send(*pipe_, cdp::runtime::run_if_waiting_for_debugger(popup_session));
    cdp::send(*pipe_, cdp::target::detach_from_target(popup_session));
    return true;
  }
  // Denied (and "create", for which this host has no window to offer): the page is closed
  // before it loads anything, so nothing stays open.
  if (!shares_renderer) {
    cdp::send(*pipe_, cdp::target::close_target(popup_target));
    return false;
  }
  // A page opened by script shares its opener's renderer, which stays blocked for as long as
  // the new page waits; closing it does not release the renderer. So it is let go with every
  // request held back, then closed. Done off the loop, as the page answers only once it runs.
  std::thread([pipe = pipe_, popup_target, popup_session] {
    constexpr std::chrono::milliseconds kLimit{5'000};
    constexpr cdp::fetch::RequestPattern kEveryRequest[] = {{.url_pattern = "*"}};
    (void)cdp::call(*pipe, cdp::fetch::enable(popup_session, kEveryRequest), kLimit);
    (void)cdp::call(*pipe, cdp::runtime::run_if_waiting_for_debugger(popup_session), kLimit);
    cdp::send(*pipe, cdp::target::close_target(popup_target));
  }).detach();
  return false;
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
    check_commit(document_url_);
  } else if (const auto* moved = std::get_if<page::NavigatedWithinDocument>(&event)) {
    if (moved->frame_id == target_id_) document_url_ = moved->url;
  }
}

// Under the lock, on the thread that reads the pipe. Every document of the web that commits was the
// rule's to decide: its request paused for it. One that committed without (a document served from a
// prefetch or a prerender, a way nobody has thought of yet) is a failure of that guard: it is put
// to the rule now, while the document waits at its first pause (the guard script, before any
// other), and a refusal replaces it with the last document the rule allowed; nothing of its own
// has run by then.
void ChromiumWebview::check_commit(const std::string& address) {
  ++document_;
  if (!names_web_scheme(address)) return;
  auto allowed = std::find(allowed_documents_.begin(), allowed_documents_.end(), address);
  if (allowed != allowed_documents_.end()) {
    allowed_documents_.clear();
    last_allowed_document_ = address;
    return;
  }
  allowed_documents_.clear();
  auto self = shared_from_this();
  post_([self, document = document_, address] { self->answer_commit(document, address); });
}

// On the loop thread: the rule's answer for a document that committed unasked, asked once for
// its two reports. `asked`: this call asked it.
bool ChromiumWebview::verdict_for_commit(const std::string& address, bool& asked) {
  asked = false;
  {
    std::lock_guard guard(lock_);
    if (address == last_allowed_document_ ||
        std::find(allowed_documents_.begin(), allowed_documents_.end(), address) !=
            allowed_documents_.end()) {
      return true;
    }
    auto decided = std::find_if(decided_commits_.begin(), decided_commits_.end(),
                                [&](const auto& entry) { return entry.first == address; });
    if (decided != decided_commits_.end()) {
      bool stays = decided->second;
      decided_commits_.erase(decided);
      return stays;
    }
  }
  bool stays = !handlers_.navigation || handlers_.navigation(address);
  asked = true;
  std::lock_guard guard(lock_);
  // An answer whose other report never comes (a document without scripts) must not pile up.
  constexpr std::size_t kDecidedRemembered = 8;
  decided_commits_.emplace_back(address, stays);
  if (decided_commits_.size() > kDecidedRemembered) decided_commits_.pop_front();
  if (stays) last_allowed_document_ = address;
  return stays;
}

void ChromiumWebview::go_back_from_refused() {
  std::string replacement;
  {
    std::lock_guard guard(lock_);
    replacement =
        last_allowed_document_.empty() ? std::string("about:blank") : last_allowed_document_;
  }
  cdp::send(*pipe_, cdp::page::navigate(session_, replacement));
}

// On the loop thread.
void ChromiumWebview::answer_commit(std::uint64_t document, const std::string& address) {
  bool asked = false;
  bool stays = verdict_for_commit(address, asked);
  {
    std::lock_guard guard(lock_);
    // Another document has replaced it meanwhile, and is checked on its own.
    if (document != document_) return;
  }
  // Nothing is run in the document from here: a command not addressed to its paused call frame
  // may land in the next document (the browser sends it again to the new renderer when the old
  // one was let go before answering). Leaving it is safe wherever it stands: its pause marks it
  // refused, and a document let go from its guard unmarked makes itself inert.
  if (!stays && asked) go_back_from_refused();
}

// On the thread that reads the pipe: the top-level document's guard, a `debugger` statement of
// the page or of a frame in the same renderer. Answered one at a time, in order, so that each
// pause sees the mark the one before it set: a document released by a resume meant for another
// pauses again, and must not be asked twice.
void ChromiumWebview::on_paused(const cdp::debugger::Paused& paused) {
  {
    std::lock_guard guard(lock_);
    pauses_.push_back(paused.call_frame);
    if (answering_pauses_) return;
    answering_pauses_ = true;
  }
  // On a thread of its own: the pause is asked about over the pipe, which the reading thread must
  // stay free to read, and a document that has been left never answers.
  std::thread([self = shared_from_this()] { self->answer_pauses(); }).detach();
}

void ChromiumWebview::answer_pauses() {
  constexpr std::chrono::milliseconds kAnswerLimit{10'000};
  for (;;) {
    std::string call_frame;
    {
      std::lock_guard guard(lock_);
      if (pauses_.empty()) {
        answering_pauses_ = false;
        return;
      }
      call_frame = std::move(pauses_.front());
      pauses_.pop_front();
    }
    auto address = cdp::call(*pipe_,
                             cdp::debugger::evaluate_text_on_call_frame(
                                 session_, call_frame, pause_question_expression()),
                             kAnswerLimit);
    // No answer: the document has been left, or this pause has ended and the document waits at
    // its next one, which is answered in its turn. A resume now would free whatever waits.
    if (!address) continue;
    if (address->empty()) {
      cdp::send(*pipe_, cdp::debugger::resume(session_));
      continue;
    }
    // The rule is asked on the loop; the next pause is looked at once this one is answered.
    auto decided = std::make_shared<std::promise<PauseAnswer>>();
    auto decision = decided->get_future();
    post_([self = shared_from_this(), address = std::move(*address), decided] {
      decided->set_value(self->decide_paused(address));
    });
    if (decision.wait_for(kAnswerLimit) != std::future_status::ready) continue;
    PauseAnswer answer = decision.get();
    auto marked =
        cdp::call(*pipe_,
                  cdp::debugger::evaluate_on_call_frame(
                      session_, call_frame,
                      answer.stays ? admit_document_expression() : refuse_document_expression()),
                  kAnswerLimit);
    // Resumed only once the mark is in: the browser runs a resume at once, ahead of an evaluation
    // sent before it that still waits its turn, and the document would find no mark (it would
    // only pause again, but an unmarked document must not go on at all).
    if (marked) cdp::send(*pipe_, cdp::debugger::resume(session_));
    if (answer.go_back) post_([self = shared_from_this()] { self->go_back_from_refused(); });
  }
}

// On the loop thread.
ChromiumWebview::PauseAnswer ChromiumWebview::decide_paused(const std::string& address) {
  bool stays = true;
  bool asked = false;
  if (names_web_scheme(address)) stays = verdict_for_commit(address, asked);
  return {.stays = stays, .go_back = !stays && asked};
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
