#include "shell/chromium/chromium_host.hpp"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "shell/chromium/cdp.hpp"
#include "shell/chromium/document_scripts.hpp"

namespace dornavik::shell::chromium {

namespace {

using cdp::string_member;
using nlohmann::json;
using std::chrono::milliseconds;

// How long start-up waits for one answer of the browser before giving up: long enough for a
// cold start on a slow machine, short enough that a hung browser ends in a report, not a hang.
constexpr milliseconds kAnswerLimit{30'000};
constexpr milliseconds kTargetPoll{50};
constexpr milliseconds kShutdownGrace{5'000};

json auto_attach(bool on) {
  // Pages the browser opens for the page wait for us before loading anything, so a denied
  // new-window request never reaches the network. Service and shared workers belong to no page
  // session and are caught here too.
  return {{"autoAttach", on},
          {"waitForDebuggerOnStart", true},
          {"flatten", true},
          {"filter", json::array({{{"type", "page"}, {"exclude", false}},
                                  {{"type", "service_worker"}, {"exclude", false}},
                                  {{"type", "shared_worker"}, {"exclude", false}}})}};
}

// Frames of other sites and the workers of a page, each in a session of its own, and theirs in
// turn: all wait for us before they run.
json child_auto_attach() {
  return {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
}

json ipc_interception() {
  return {{"patterns", json::array({{{"urlPattern", "http://ipc.localhost/*"}}})}};
}

}  // namespace

ChromiumHost::ChromiumHost(PostTask post, PlatformSettings settings)
    : post_(std::move(post)), settings_(std::move(settings)) {
  // A browser that ends while we write to it must end the session, not the process.
  ::signal(SIGPIPE, SIG_IGN);
}

ChromiumHost::~ChromiumHost() {
  shutdown();
}

Reply ChromiumHost::call(std::string_view method, json params, std::string_view session) {
  return pipe_->call_and_wait(method, std::move(params), session, kAnswerLimit);
}

std::expected<std::string, Error> ChromiumHost::launch(const WindowSettings& spec) {
  const char* path = std::getenv("PATH");
  auto executable = find_browser(settings_, path ? path : "");
  if (!executable) return std::unexpected(executable.error());
  LaunchOptions options;
  options.user_data_folder =
      settings_.user_data_folder ? settings_.user_data_folder : spec.data_folder;
  if (options.user_data_folder && profile_in_use(*options.user_data_folder)) {
    return std::unexpected(Error{std::string(kProfileInUse)});
  }
  options.headless = settings_.headless;
  options.as_root = ::geteuid() == 0;
  options.width = static_cast<int>(std::lround(spec.width));
  options.height = static_cast<int>(std::lround(spec.height));
  options.webview_arguments = spec.additional_browser_arguments;
  options.platform_arguments = settings_.additional_browser_arguments;
  auto process = BrowserProcess::start(*executable, browser_arguments(options));
  if (!process) return std::unexpected(process.error());
  process_.emplace(std::move(*process));
  pipe_ = std::make_shared<DevtoolsPipe>(
      process_->take_to_browser(), process_->take_from_browser(),
      [this](Event event) { on_event(std::move(event)); }, [this] { on_browser_closed(); });
  pipe_->start();

  auto discover = call(cdp::kTargetSetDiscoverTargets, {{"discover", true}});
  if (discover.error) {
    return std::unexpected(Error{"the browser did not start: " + *discover.error});
  }
  // The browser's first page may appear a moment after the browser answers.
  auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  for (;;) {
    auto targets = call(cdp::kTargetGetTargets, json::object());
    if (targets.error) {
      return std::unexpected(Error{"the browser did not start: " + *targets.error});
    }
    if (auto infos = targets.result.find("targetInfos");
        infos != targets.result.end() && infos->is_array()) {
      for (const auto& info : *infos) {
        if (string_member(info, "type") == "page") return string_member(info, "targetId");
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(Error{"the browser did not open a page"});
    }
    std::this_thread::sleep_for(kTargetPoll);
  }
}

std::expected<std::string, Error> ChromiumHost::open_target() {
  {
    std::lock_guard guard(lock_);
    opening_ = true;
  }
  auto created = call(cdp::kTargetCreateTarget, {{"url", "about:blank"}, {"newWindow", true}});
  {
    std::lock_guard guard(lock_);
    opening_ = false;
  }
  if (created.error) return std::unexpected(Error{"cannot open a window: " + *created.error});
  return string_member(created.result, "targetId");
}

std::expected<std::shared_ptr<Window>, Error> ChromiumHost::create_window(
    WindowSettings spec, WebviewHandlers handlers) {
  bool first = !pipe_;
  if (!first && pipe_->closed()) return std::unexpected(Error{"the browser has ended"});
  auto target = first ? launch(spec) : open_target();
  if (!target) return std::unexpected(target.error());

  auto attached = call(cdp::kTargetAttachToTarget, {{"targetId", *target}, {"flatten", true}});
  if (attached.error) {
    return std::unexpected(Error{"cannot attach to the browser's page: " + *attached.error});
  }
  auto webview =
      std::make_shared<ChromiumWebview>(spec.label, *target, pipe_, std::move(handlers), post_);
  webview->set_session(string_member(attached.result, "sessionId"));
  {
    std::lock_guard guard(lock_);
    by_target_[webview->target_id()] = webview;
    by_session_[webview->session()] = webview;
  }
  auto prepared = prepare(*webview, spec);
  if (prepared && first) {
    auto attach = call(cdp::kTargetSetAutoAttach, auto_attach(true));
    if (attach.error)
      prepared = std::unexpected(Error{"cannot watch new windows: " + *attach.error});
  }
  if (!prepared) {
    std::lock_guard guard(lock_);
    by_target_.erase(webview->target_id());
    by_session_.erase(webview->session());
    return std::unexpected(prepared.error());
  }
  set_inner_size(*webview, spec);
  // Not waited for: the navigation's request pauses for the rule, which runs on this thread.
  pipe_->send(cdp::kPageNavigate, {{"url", spec.start_address}}, webview->session());
  return webview;
}

std::expected<void, Error> ChromiumHost::prepare(ChromiumWebview& webview,
                                                 const WindowSettings& spec) {
  const std::string& session = webview.session();
  std::vector<std::pair<std::string_view, json>> steps = {
      {cdp::kPageEnable, json::object()},
      {cdp::kRuntimeEnable, json::object()},
      {cdp::kRuntimeAddBinding, {{"name", kMessageBinding}}},
      {cdp::kPageAddScriptToEvaluateOnNewDocument,
       {{"source", top_level_only(webview_message_script())}}},
      {cdp::kPageAddScriptToEvaluateOnNewDocument,
       {{"source", top_level_only(middle_click_script())}}},
  };
  for (const auto& script : spec.scripts) {
    steps.push_back(
        {cdp::kPageAddScriptToEvaluateOnNewDocument, {{"source", top_level_only(script)}}});
  }
  steps.push_back({cdp::kFetchEnable,
                   {{"patterns", json::array({{{"urlPattern", "http://ipc.localhost/*"}},
                                              {{"resourceType", "Document"}}})}}});
  steps.push_back({cdp::kTargetSetAutoAttach, child_auto_attach()});
  for (auto& [method, params] : steps) {
    auto reply = call(method, std::move(params), session);
    if (reply.error) {
      return std::unexpected(
          Error{"cannot prepare the web view (" + std::string(method) + "): " + *reply.error});
    }
  }
  // Belt and braces beside the switched-off feature: a browser without this command still has
  // prerendering off by its switches.
  call(cdp::kPageSetPrerenderingAllowed, {{"isAllowed", false}}, session);
  return {};
}

void ChromiumHost::set_inner_size(const ChromiumWebview& webview, const WindowSettings& spec) {
  // Chromium sizes the whole window; the frame around the page is measured and added, so that
  // the page itself gets the size asked for. A browser that cannot do this keeps its size.
  auto window = call(cdp::kBrowserGetWindowForTarget, {{"targetId", webview.target_id()}});
  auto id = window.result.is_object() ? window.result.find("windowId") : window.result.end();
  if (window.error || id == window.result.end() || !id->is_number_integer()) return;
  auto frame = call(cdp::kRuntimeEvaluate,
                    {{"expression", "[outerWidth - innerWidth, outerHeight - innerHeight]"},
                     {"returnByValue", true}},
                    webview.session());
  double dx = 0, dy = 0;
  if (!frame.error) {
    auto value = frame.result.value("result", json::object()).value("value", json::array());
    if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
      dx = std::max(0.0, value[0].get<double>());
      dy = std::max(0.0, value[1].get<double>());
    }
  }
  call(cdp::kBrowserSetWindowBounds,
       {{"windowId", *id},
        {"bounds",
         {{"width", std::lround(spec.width + dx)}, {"height", std::lround(spec.height + dy)}}}});
}

void ChromiumHost::on_event(Event event) {
  if (event.method == cdp::kTargetTargetCreated) {
    remember_address(event.params);
    return;
  }
  if (event.method == cdp::kTargetAttachedToTarget) {
    on_attached(event.params, event.session);
    return;
  }
  if (event.method == cdp::kTargetDetachedFromTarget && forget_child(event.params)) return;
  if (!event.session.empty()) {
    std::shared_ptr<ChromiumWebview> webview;
    {
      std::lock_guard guard(lock_);
      auto it = by_session_.find(event.session);
      if (it != by_session_.end()) webview = it->second;
    }
    // Sessions of pages waiting to be denied, or second sessions of our own pages: nothing to do.
    if (webview) webview->handle_event(event);
    return;
  }
  if (event.method == cdp::kTargetTargetDestroyed ||
      event.method == cdp::kTargetDetachedFromTarget) {
    std::string target = string_member(event.params, "targetId");
    std::string session = string_member(event.params, "sessionId");
    std::shared_ptr<ChromiumWebview> gone;
    {
      std::lock_guard guard(lock_);
      auto it = by_target_.find(target);
      if (it == by_target_.end() && !session.empty()) {
        auto by_session = by_session_.find(session);
        if (by_session != by_session_.end()) it = by_target_.find(by_session->second->target_id());
      }
      // Only the session we drive stands for the window; a second session may come and go.
      if (it != by_target_.end() &&
          (event.method == cdp::kTargetTargetDestroyed || it->second->session() == session)) {
        gone = it->second;
        by_session_.erase(gone->session());
        by_target_.erase(it);
      }
    }
    if (gone) gone->mark_closed();
  }
}

void ChromiumHost::remember_address(const json& params) {
  json info = params.value("targetInfo", json::object());
  std::string address = string_member(info, "url");
  if (string_member(info, "type") != "page" || address.empty()) return;
  std::lock_guard guard(lock_);
  // Pages that are never attached (the browser's own) must not pile up.
  constexpr std::size_t kRemembered = 64;
  if (created_addresses_.size() >= kRemembered) created_addresses_.clear();
  created_addresses_[string_member(info, "targetId")] = std::move(address);
}

bool ChromiumHost::forget_child(const json& params) {
  std::string session = string_member(params, "sessionId");
  std::lock_guard guard(lock_);
  auto it = by_session_.find(session);
  if (it == by_session_.end() || it->second->session() == session) return false;
  by_session_.erase(it);
  return true;
}

void ChromiumHost::watch_child(const std::string& session, const std::string& parent_session,
                               const std::string& type, bool waiting) {
  std::shared_ptr<ChromiumWebview> owner;
  {
    std::lock_guard guard(lock_);
    if (auto parent = by_session_.find(parent_session); parent != by_session_.end()) {
      owner = parent->second;
    } else if (!by_target_.empty()) {
      // Service and shared workers are the browser's, not a page's: the main window answers.
      owner = by_target_.begin()->second;
    }
    if (owner) by_session_[session] = owner;
  }
  if (owner) {
    // Sent in order before the target runs: its first request already meets the interception.
    pipe_->send(cdp::kFetchEnable, ipc_interception(), session);
    pipe_->send(cdp::kTargetSetAutoAttach, child_auto_attach(), session);
    // A frame's window.open goes to the new-window rule like the page's own.
    if (type == "iframe") pipe_->send(cdp::kPageEnable, json::object(), session);
  }
  if (waiting) pipe_->send(cdp::kRuntimeRunIfWaitingForDebugger, json::object(), session);
}

void ChromiumHost::on_attached(const json& params, const std::string& parent_session) {
  std::string session = string_member(params, "sessionId");
  json info = params.value("targetInfo", json::object());
  std::string target = string_member(info, "targetId");
  bool is_page = string_member(info, "type") == "page";
  bool waiting = params.value("waitingForDebugger", false);
  bool second_session_of_ours = false;
  {
    std::lock_guard guard(lock_);
    auto it = by_target_.find(target);
    second_session_of_ours = it != by_target_.end() && it->second->session() != session;
    // The page we are opening ourselves, caught by the automatic attachment.
    if (is_page && opening_ && waiting && string_member(info, "openerId").empty())
      second_session_of_ours = true;
  }
  // One of our pages seen by the automatic attachment: we drive it through our own session.
  if (second_session_of_ours) {
    if (waiting) pipe_->send(cdp::kRuntimeRunIfWaitingForDebugger, json::object(), session);
    pipe_->send(cdp::kTargetDetachFromTarget, {{"sessionId", session}});
    return;
  }
  if (!is_page) {
    watch_child(session, parent_session, string_member(info, "type"), waiting);
    return;
  }
  // Only pages the browser has just created wait for us; every other attachment of a page is
  // one we asked for (its reply names the session).
  if (!waiting) return;
  std::shared_ptr<ChromiumWebview> owner;
  {
    std::lock_guard guard(lock_);
    auto opener = by_target_.find(string_member(info, "openerId"));
    if (opener != by_target_.end()) {
      owner = opener->second;
    } else if (!by_target_.empty()) {
      // A page without an opener (a noopener link) still came from one of our windows.
      owner = by_target_.begin()->second;
    }
  }
  if (!owner) {
    pipe_->send(cdp::kTargetCloseTarget, {{"targetId", target}});
    return;
  }
  bool shares_renderer = info.value("canAccessOpener", false);
  std::string address = string_member(info, "url");
  {
    // A page the browser opened for a modified click names its address only when created.
    std::lock_guard guard(lock_);
    if (auto created = created_addresses_.find(target); created != created_addresses_.end()) {
      if (address.empty()) address = created->second;
      created_addresses_.erase(created);
    }
  }
  post_([owner, target, session, address, shares_renderer] {
    owner->handle_new_window_target(target, session, address, shares_renderer);
  });
}

void ChromiumHost::on_browser_closed() {
  std::map<std::string, std::shared_ptr<ChromiumWebview>, std::less<>> all;
  {
    std::lock_guard guard(lock_);
    all.swap(by_target_);
    by_session_.clear();
  }
  for (auto& [target, webview] : all) webview->mark_closed();
}

std::shared_ptr<ChromiumWebview> ChromiumHost::find_webview(std::string_view label) const {
  std::lock_guard guard(lock_);
  for (const auto& [target, webview] : by_target_) {
    if (webview->label() == label) return webview;
  }
  return nullptr;
}

std::vector<std::string> ChromiumHost::page_targets() {
  std::vector<std::string> pages;
  if (!pipe_) return pages;
  auto targets = call(cdp::kTargetGetTargets, json::object());
  if (auto infos = targets.result.find("targetInfos");
      !targets.error && infos != targets.result.end() && infos->is_array()) {
    for (const auto& info : *infos) {
      if (string_member(info, "type") == "page") pages.push_back(string_member(info, "targetId"));
    }
  }
  return pages;
}

void ChromiumHost::shutdown() {
  if (!pipe_) return;
  if (!pipe_->closed())
    pipe_->call_and_wait(cdp::kBrowserClose, json::object(), {}, milliseconds(3000));
  pipe_->close_write();
  if (process_) process_->end(kShutdownGrace);
  pipe_->join();
  {
    std::lock_guard guard(lock_);
    by_target_.clear();
    by_session_.clear();
  }
  pipe_.reset();
  process_.reset();
}

}  // namespace dornavik::shell::chromium
