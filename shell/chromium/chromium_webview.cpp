#include "shell/chromium/chromium_webview.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/chromium/base64.hpp"
#include "shell/chromium/document_scripts.hpp"
#include "shell/chromium/window_features.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell::chromium {

namespace {

using nlohmann::json;

constexpr std::string_view kIpcPrefix = "http://ipc.localhost/";

std::string string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The body as the page sent it: the entries carry it exactly (binary included); the plain text
// form only holds what survives as UTF-8.
std::optional<bridge::Bytes> request_body(const json& request) {
  if (auto entries = request.find("postDataEntries");
      entries != request.end() && entries->is_array()) {
    bridge::Bytes body;
    for (const auto& entry : *entries) {
      auto decoded = base64_decode(string_member(entry, "bytes"));
      if (!decoded) return std::nullopt;
      body.insert(body.end(), decoded->begin(), decoded->end());
    }
    return body;
  }
  if (auto text = request.find("postData"); text != request.end() && text->is_string()) {
    const auto& data = text->get_ref<const std::string&>();
    return bridge::Bytes(data.begin(), data.end());
  }
  return bridge::Bytes{};
}

// A paused ipc request until it is answered. Released unanswered (a request the endpoint turned
// away, or a shell that has gone), it fails the request at once, so nothing waits in the browser.
class PendingIpc {
 public:
  PendingIpc(std::weak_ptr<DevtoolsPipe> pipe, std::string session, std::string request_id)
      : pipe_(std::move(pipe)), session_(std::move(session)), request_id_(std::move(request_id)) {}
  PendingIpc(const PendingIpc&) = delete;
  PendingIpc& operator=(const PendingIpc&) = delete;
  ~PendingIpc() {
    if (answered_.exchange(true)) return;
    if (auto live = pipe_.lock()) {
      live->send("Fetch.failRequest", {{"requestId", request_id_}, {"errorReason", "Failed"}},
                 session_);
    }
  }

  void answer(const bridge::HttpAnswer& answer) {
    if (answered_.exchange(true)) return;
    auto live = pipe_.lock();
    if (!live) return;
    json headers = json::array();
    for (const auto& [name, value] : answer.headers) {
      headers.push_back({{"name", name}, {"value", value}});
    }
    live->send("Fetch.fulfillRequest",
               {{"requestId", request_id_},
                {"responseCode", answer.status},
                {"responseHeaders", std::move(headers)},
                {"body", base64_encode(answer.body_bytes())}},
               session_);
  }

 private:
  std::weak_ptr<DevtoolsPipe> pipe_;
  std::string session_;
  std::string request_id_;
  std::atomic<bool> answered_{false};
};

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
  pipe_->send("Target.closeTarget", {{"targetId", target_id_}});
}

void ChromiumWebview::evaluate_script(std::string script) {
  pipe_->send("Runtime.evaluate", {{"expression", std::move(script)}}, session_);
}

std::future<Reply> ChromiumWebview::evaluate_for_result(std::string expression, bool user_gesture) {
  return pipe_->call("Runtime.evaluate",
                     {{"expression", std::move(expression)},
                      {"awaitPromise", true},
                      {"returnByValue", true},
                      {"userGesture", user_gesture}},
                     session_);
}

std::future<Reply> ChromiumWebview::click(double x, double y, int modifiers,
                                          std::string_view button) {
  json press = {{"type", "mousePressed"}, {"x", x},           {"y", y},
                {"modifiers", modifiers}, {"button", button}, {"clickCount", 1}};
  json release = press;
  release["type"] = "mouseReleased";
  pipe_->send("Input.dispatchMouseEvent", std::move(press), session_);
  return pipe_->call("Input.dispatchMouseEvent", std::move(release), session_);
}

void ChromiumWebview::handle_event(const Event& event) {
  const auto& method = event.method;
  // Frames of other sites and workers have sessions of their own: their ipc requests and
  // new-window requests are ours to answer, the rest belongs to the top-level document.
  const bool own = event.session == session_;
  if (method == "Fetch.requestPaused") {
    on_request_paused(event.params, event.session);
  } else if (method == "Page.windowOpen") {
    on_window_open(event.params);
  } else if (!own) {
    return;
  } else if (method == "Runtime.bindingCalled") {
    on_binding_called(event.params);
  } else if (method.starts_with("Runtime.executionContext") || method == "Page.frameNavigated" ||
             method == "Page.navigatedWithinDocument") {
    track_context(event);
  }
}

void ChromiumWebview::on_request_paused(const json& params, const std::string& session) {
  std::string request_id = string_member(params, "requestId");
  auto request = params.find("request");
  if (request_id.empty() || request == params.end() || !request->is_object()) return;
  std::string address = string_member(*request, "url");
  if (address.starts_with(kIpcPrefix)) {
    bridge::HttpRequest http;
    http.method = string_member(*request, "method");
    http.url = address;
    if (auto headers = request->find("headers");
        headers != request->end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string()) http.headers.append(name, value.get<std::string>());
      }
    }
    auto body = request_body(*request);
    if (!body) {
      pipe_->send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}},
                  session);
      return;
    }
    http.body = std::move(*body);
    auto pending = std::make_shared<PendingIpc>(pipe_, session, request_id);
    auto self = shared_from_this();
    post_([self, pending, http = std::move(http)]() mutable {
      self->answer_ipc(std::move(pending), std::move(http));
    });
    return;
  }
  // Only the top-level document is put to the rule; frames go their own way unasked.
  if (session == session_ && string_member(params, "resourceType") == "Document" &&
      string_member(params, "frameId") == target_id_) {
    address += string_member(*request, "urlFragment");
    auto self = shared_from_this();
    post_([self, request_id, address = std::move(address)]() mutable {
      self->decide_navigation(request_id, std::move(address));
    });
    return;
  }
  pipe_->send("Fetch.continueRequest", {{"requestId", request_id}}, session);
}

void ChromiumWebview::answer_ipc(std::shared_ptr<void> pending_request,
                                 bridge::HttpRequest request) {
  auto pending = std::static_pointer_cast<PendingIpc>(std::move(pending_request));
  IpcReply reply = [pending = std::move(pending)](bridge::HttpAnswer answer) {
    pending->answer(answer);
  };
  if (!handlers_.ipc_request) {
    reply(bridge::HttpAnswer{.status = 404, .headers = {}, .body = std::string()});
    return;
  }
  handlers_.ipc_request(std::move(request), std::move(reply));
}

void ChromiumWebview::decide_navigation(const std::string& request_id, std::string address) {
  bool go_on = !handlers_.navigation || handlers_.navigation(address);
  if (go_on) {
    {
      std::lock_guard guard(lock_);
      allowed_documents_.push_back(address);
      if (allowed_documents_.size() > kAllowedRemembered) allowed_documents_.pop_front();
    }
    pipe_->send("Fetch.continueRequest", {{"requestId", request_id}}, session_);
  } else {
    // "Aborted" leaves the window on the page it shows, with no error page.
    pipe_->send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}},
                session_);
  }
}

void ChromiumWebview::on_window_open(const json& params) {
  std::string address = string_member(params, "url");
  // A window opened without an address starts at about:blank.
  if (address.empty()) address = "about:blank";
  WindowFeatures features;
  if (auto list = params.find("windowFeatures"); list != params.end() && list->is_array()) {
    std::vector<std::string> items;
    for (const auto& item : *list) {
      if (item.is_string()) items.push_back(item.get<std::string>());
    }
    features = parse_window_features(items);
  }
  // Only a request the user started may leave the program; an absent flag counts as none.
  if (auto gesture = params.find("userGesture"); gesture != params.end() && gesture->is_boolean()) {
    features.user_gesture = gesture->get<bool>();
  }
  auto self = shared_from_this();
  post_([self, address = std::move(address), features] {
    NewWindowAnswer answer = self->handlers_.new_window
                                 ? self->handlers_.new_window(address, features)
                                 : NewWindowAnswer::deny;
    std::lock_guard guard(self->lock_);
    self->new_window_answers_.push_back(answer);
  });
}

void ChromiumWebview::handle_new_window_target(const std::string& popup_target,
                                               const std::string& popup_session,
                                               bool shares_renderer) {
  NewWindowAnswer answer = NewWindowAnswer::deny;
  {
    std::lock_guard guard(lock_);
    if (!new_window_answers_.empty()) {
      answer = new_window_answers_.front();
      new_window_answers_.pop_front();
    }
  }
  if (answer == NewWindowAnswer::allow) {
    pipe_->send("Runtime.runIfWaitingForDebugger", json::object(), popup_session);
    pipe_->send("Target.detachFromTarget", {{"sessionId", popup_session}});
    return;
  }
  // Denied (and "create", for which this host has no window to offer): the page is closed
  // before it loads anything, so nothing stays open.
  if (!shares_renderer) {
    pipe_->send("Target.closeTarget", {{"targetId", popup_target}});
    return;
  }
  // A page opened by script shares its opener's renderer, which stays blocked for as long as
  // the new page waits; closing it does not release the renderer. So it is let go with every
  // request held back, then closed. Done off the loop, as the page answers only once it runs.
  std::thread([pipe = pipe_, popup_target, popup_session] {
    constexpr std::chrono::milliseconds kLimit{5'000};
    pipe->call_and_wait("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}},
                        popup_session, kLimit);
    pipe->call_and_wait("Runtime.runIfWaitingForDebugger", json::object(), popup_session, kLimit);
    pipe->send("Target.closeTarget", {{"targetId", popup_target}});
  }).detach();
}

void ChromiumWebview::on_binding_called(const json& params) {
  if (string_member(params, "name") != kMessageBinding) return;
  auto context = params.find("executionContextId");
  if (context == params.end() || !context->is_number_integer()) return;
  std::string document_url;
  {
    std::lock_guard guard(lock_);
    // Only the top-level document posts to the shell, as with WebView2's web messages.
    if (!main_context_ || *main_context_ != context->get<int>()) return;
    document_url = document_url_;
  }
  std::string text = string_member(params, "payload");
  auto self = shared_from_this();
  post_([self, text = std::move(text), document_url = std::move(document_url)]() mutable {
    if (self->handlers_.web_message) {
      self->handlers_.web_message(std::move(text), std::move(document_url));
    }
  });
}

void ChromiumWebview::track_context(const Event& event) {
  const json& params = event.params;
  std::lock_guard guard(lock_);
  if (event.method == "Runtime.executionContextCreated") {
    auto context = params.find("context");
    if (context == params.end() || !context->is_object()) return;
    auto aux = context->find("auxData");
    if (aux == context->end() || !aux->is_object()) return;
    auto is_default = aux->find("isDefault");
    if (string_member(*aux, "frameId") == target_id_ && is_default != aux->end() &&
        is_default->is_boolean() && is_default->get<bool>()) {
      auto id = context->find("id");
      if (id != context->end() && id->is_number_integer()) main_context_ = id->get<int>();
    }
  } else if (event.method == "Runtime.executionContextDestroyed") {
    auto id = params.find("executionContextId");
    if (id != params.end() && id->is_number_integer() && main_context_ == id->get<int>()) {
      main_context_.reset();
    }
  } else if (event.method == "Runtime.executionContextsCleared") {
    main_context_.reset();
  } else if (event.method == "Page.frameNavigated") {
    auto frame = params.find("frame");
    if (frame == params.end() || !frame->is_object()) return;
    if (frame->contains("parentId") || string_member(*frame, "id") != target_id_) return;
    document_url_ = string_member(*frame, "url") + string_member(*frame, "urlFragment");
    check_commit(document_url_);
  } else if (event.method == "Page.navigatedWithinDocument") {
    if (string_member(params, "frameId") == target_id_)
      document_url_ = string_member(params, "url");
  }
}

// Under the lock, on the reader thread. Every document of the web that commits was the rule's
// to decide: its request paused for it. One that committed without (a document served from a
// prefetch or a prerender, a way nobody has thought of yet) is put to the rule now, and a
// refusal replaces it at once with the last document the rule allowed.
void ChromiumWebview::check_commit(const std::string& address) {
  if (!names_web_scheme(address)) return;
  auto allowed = std::find(allowed_documents_.begin(), allowed_documents_.end(), address);
  if (allowed != allowed_documents_.end()) {
    allowed_documents_.clear();
    last_allowed_document_ = address;
    return;
  }
  allowed_documents_.clear();
  auto self = shared_from_this();
  post_([self, address] {
    bool stays = !self->handlers_.navigation || self->handlers_.navigation(address);
    std::string replacement;
    {
      std::lock_guard guard(self->lock_);
      if (stays) {
        self->last_allowed_document_ = address;
        return;
      }
      replacement = self->last_allowed_document_.empty() ? std::string("about:blank")
                                                         : self->last_allowed_document_;
    }
    self->pipe_->send("Page.navigate", {{"url", replacement}}, self->session_);
  });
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
