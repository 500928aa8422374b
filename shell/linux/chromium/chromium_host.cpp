#include "shell/linux/chromium/chromium_host.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "shell/linux/chromium/browser_preferences.hpp"
#include "shell/linux/chromium/cdp/browser.hpp"
#include "shell/linux/chromium/cdp/debugger.hpp"
#include "shell/linux/chromium/cdp/events.hpp"
#include "shell/linux/chromium/cdp/fetch.hpp"
#include "shell/linux/chromium/cdp/inspector.hpp"
#include "shell/linux/chromium/cdp/page.hpp"
#include "shell/linux/chromium/cdp/runtime.hpp"
#include "shell/linux/chromium/cdp/security.hpp"
#include "shell/linux/chromium/cdp/target.hpp"
#include "shell/linux/chromium/chromium_scripts.hpp"
#include "shell/linux/chromium/window_record_check.hpp"
#include "shell/linux/poll_loop.hpp"
#include "shell/log.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell::chromium {

namespace {

using std::chrono::milliseconds;
namespace fetch = cdp::fetch;
namespace page = cdp::page;
namespace runtime = cdp::runtime;
namespace target = cdp::target;

// How long start-up waits for one answer of the browser before giving up: long enough for a
// cold start on a slow machine, short enough that a hung browser ends in a report, not a hang.
constexpr milliseconds kAnswerLimit{30'000};
constexpr milliseconds kTargetPoll{50};
constexpr milliseconds kShutdownGrace{5'000};

// Pages the browser opens for the page wait for us before loading anything, so a denied
// new-window request never reaches the network. Service and shared workers belong to no page
// session and are caught here too.
constexpr std::string_view kNewTargets[] = {"page", "service_worker", "shared_worker"};
// Frames of other sites and the workers of a page, each in a session of its own, and theirs in
// turn: all wait for us before they run.
constexpr std::span<const std::string_view> kEveryChild{};

// The ipc address and everything under it.
constexpr std::string_view kIpcPattern = "http://ipc.localhost/*";
static_assert(kIpcPattern.substr(0, kIpcPattern.size() - 1) == bridge::kIpcAddress);
constexpr fetch::RequestPattern kIpcRequests[] = {{.url_pattern = kIpcPattern}};
constexpr fetch::RequestPattern kIpcAndDocumentRequests[] = {{.url_pattern = kIpcPattern},
                                                             {.resource_type = "Document"}};
constexpr fetch::RequestPattern kDocumentRequests[] = {{.resource_type = "Document"}};

}  // namespace

template <typename T>
cdp::Result<T> ChromiumHost::call(cdp::Command<T> command) {
  return cdp::call(*pipe_, std::move(command), kAnswerLimit);
}

ChromiumHost::ChromiumHost(linux_platform::PollLoop& loop, HostSettings settings)
    : loop_(loop),
      post_([&loop](std::function<void()> task) { loop.post(std::move(task)); }),
      settings_(std::move(settings)) {
  // A browser that ends while we write to it must end the session, not the process.
  ::signal(SIGPIPE, SIG_IGN);
}

ChromiumHost::~ChromiumHost() {
  shutdown();
}

std::expected<std::string, Error> ChromiumHost::check_record(const WindowSettings& spec,
                                                             bool first) {
  auto left = check_window_record(spec);
  if (!left) return std::unexpected(left.error());
  if (!first && first_record_) {
    struct BrowserWide {
      std::string_view field;
      bool same;
    };
    const BrowserWide rows[] = {
        {"window_class", spec.window_class == first_record_->window_class},
        {"additional_browser_arguments",
         spec.additional_browser_arguments == first_record_->additional_browser_arguments},
        {"data_folder", spec.data_folder == first_record_->data_folder},
    };
    for (const auto& row : rows) {
      if (!row.same) {
        return std::unexpected(Error{"the Linux host cannot honour " + std::string(row.field) +
                                     ": one browser serves every window, started with the "
                                     "first window's"});
      }
    }
  }
  return left_to_browser_line(*left);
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
  // Not a reason to stay closed: the commit guard then holds whatever is loaded ahead.
  commit_guard_ =
      !options.user_data_folder || !switch_off_preloading(*options.user_data_folder).has_value();
  user_data_folder_ = options.user_data_folder;
  options.headless = settings_.headless;
  options.as_root = ::geteuid() == 0;
  options.width = static_cast<int>(std::lround(spec.width));
  options.height = static_cast<int>(std::lround(spec.height));
  options.webview_arguments = spec.additional_browser_arguments;
  options.platform_arguments = settings_.additional_browser_arguments;
  auto process = BrowserProcess::start(*executable, browser_arguments(options));
  if (!process) return std::unexpected(process.error());
  first_record_ = spec;
  process_.emplace(std::move(*process));
  pipe_ = std::make_shared<DevtoolsPipe>(
      process_->take_to_browser(), process_->take_from_browser(),
      [this](Event event) { on_event(std::move(event)); }, [this] { on_browser_closed(); });
  pipe_->read_on(loop_);

  // Asked together: the list needs nothing of the discovery but the browser's start.
  auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  auto discovering = cdp::start(*pipe_, target::set_discover_targets(true));
  auto listing = cdp::start(*pipe_, target::get_targets());
  if (auto discover = cdp::finish(*pipe_, discovering, deadline); !discover) {
    return std::unexpected(Error{"the browser did not start: " + discover.error().message});
  }
  // The browser's first page may appear a moment after the browser answers.
  for (;;) {
    auto targets = cdp::finish(*pipe_, listing, std::chrono::steady_clock::now() + kAnswerLimit);
    if (!targets) {
      return std::unexpected(Error{"the browser did not start: " + targets.error().message});
    }
    for (const auto& info : *targets) {
      if (info.type == "page") return info.target_id;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(Error{"the browser did not open a page"});
    }
    std::this_thread::sleep_for(kTargetPoll);
    listing = cdp::start(*pipe_, target::get_targets());
  }
}

std::expected<std::string, Error> ChromiumHost::open_target() {
  targets_.set_opening(true);
  auto created = call(target::create_target("about:blank"));
  targets_.set_opening(false);
  if (!created) return std::unexpected(Error{"cannot open a window: " + created.error().message});
  return std::move(*created);
}

std::expected<std::shared_ptr<Window>, Error> ChromiumHost::create_window(
    WindowSettings spec, WebviewHandlers handlers) {
  bool first = !pipe_;
  if (!first && pipe_->closed()) return std::unexpected(Error{"the browser has ended"});
  auto left_to_browser = check_record(spec, first);
  if (!left_to_browser) return std::unexpected(left_to_browser.error());
  auto opened = first ? launch(spec) : open_target();
  if (!opened) return std::unexpected(opened.error());

  auto attached = call(target::attach_to_target(*opened));
  if (!attached) {
    return std::unexpected(
        Error{"cannot attach to the browser's page: " + attached.error().message});
  }
  auto webview =
      std::make_shared<ChromiumWebview>(spec.label, *opened, pipe_, std::move(handlers), post_);
  webview->set_session(std::move(*attached));
  targets_.add_window(webview->target_id(), webview->session(), webview);
  webview->begin_start();
  auto sent = send_set_up(*webview, spec, first);
  auto prepared = await_set_up_and_navigate(sent, webview->session(), spec);
  webview->end_start(prepared.has_value());
  if (!prepared) {
    targets_.remove_window(webview->target_id(), webview->session());
    return std::unexpected(prepared.error());
  }
  // Said, not dropped: the record asks for these and the browser offers no way to give them.
  // Once the window is there, so that a start that fails says only why.
  if (!left_to_browser->empty()) log_line(*left_to_browser);
  return webview;
}

ChromiumHost::SentSetUp ChromiumHost::send_set_up(const ChromiumWebview& webview,
                                                  const WindowSettings& spec, bool first) {
  const std::string& session = webview.session();
  auto shell_script = [&](std::string_view script) {
    return page::add_script_to_evaluate_on_new_document(session,
                                                        unless_refused(top_level_only(script)));
  };
  std::vector<cdp::Command<void>> steps = {
      page::enable(session),
      runtime::enable(session),
      runtime::add_binding(session, kMessageBinding),
      // The page's renderer ending is reported, to load the page again.
      cdp::inspector::enable(session),
      // A certificate the browser does not trust is put to the shell, not to the user: the
      // browser's interstitial would let the user through to whatever answered.
      cdp::security::enable(session),
      cdp::security::set_override_certificate_errors(session, true),
  };
  // The commit guard stands in for preloading switched off, and only then: with the debugger on
  // the browser reports every script it parses, each answer the shell evaluates included, which
  // halves the rate of calls over posted messages and slows the start by a tenth.
  if (commit_guard_) {
    // The guard first: a document it holds has run nothing, the shell's scripts included.
    steps.push_back(cdp::debugger::enable(session));
    steps.push_back(page::add_script_to_evaluate_on_new_document(session, commit_guard_script()));
  }
  steps.push_back(shell_script(webview_message_script()));
  steps.push_back(shell_script(new_tab_click_script()));
  for (const auto& script : spec.scripts) steps.push_back(shell_script(script));
  const std::size_t interception = steps.size();
  steps.push_back(fetch::enable(session, kIpcAndDocumentRequests));
  steps.push_back(target::set_auto_attach(session, kEveryChild));
  std::vector<cdp::Command<void>> watching;
  if (first) {
    watching.push_back(target::set_auto_attach({}, kNewTargets));
    watching.push_back(fetch::enable({}, kDocumentRequests));
  }

  // None of these needs another's answer, and the browser does each session's commands in the
  // order sent: they all go out at once, and the start waits one round trip instead of one for
  // each.
  //
  // The renderer-side ones (the scripts, the binding, the guard) are answered only once the
  // page's first renderer is up, which a web document's request need not wait for: the
  // navigation goes out as soon as the interception is in place, and its request meets the rule
  // and the network while the renderer starts. The navigation is still sent after every
  // command: the browser hands a session's commands to the page's renderer only until a
  // navigation starts, and keeps those that come later until it commits, which the held response
  // would never let happen. The renderer may answer after the navigation has begun; what keeps
  // the order is that a document commits only with its response, and the response waits
  // (begin_start) until every answer has come (await_set_up_and_navigate), as the whole
  // navigation waited for them before. A document that no interception sees (a scheme other than
  // the web's, or one a service worker of the profile could serve) has no response to hold, so it
  // is asked for only once every answer is in.
  SentSetUp sent;
  sent.navigate_early =
      names_web_scheme(spec.start_address) && !may_have_service_workers(user_data_folder_);
  sent.interception = interception;
  for (auto& step : steps) sent.steps.push_back(cdp::start(*pipe_, std::move(step)));
  for (auto& step : watching) sent.watching.push_back(cdp::start(*pipe_, std::move(step)));
  // Belt and braces beside the switched-off feature: a browser without this command still has
  // prerendering off by its switches, so its answer is not read.
  cdp::send(*pipe_, page::set_prerendering_allowed(session, false));
  sent.window = cdp::start(*pipe_, cdp::browser::get_window_for_target(webview.target_id()));
  sent.frame = cdp::start(
      *pipe_,
      runtime::evaluate_to_value(session, "[outerWidth - innerWidth, outerHeight - innerHeight]"));
  return sent;
}

std::expected<void, Error> ChromiumHost::await_set_up_and_navigate(SentSetUp& sent,
                                                                   const std::string& session,
                                                                   const WindowSettings& spec) {
  auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  auto finish_step = [&](std::size_t index) -> std::expected<void, Error> {
    auto& step = sent.steps[index];
    if (auto done = cdp::finish(*pipe_, step, deadline); !done) {
      return std::unexpected(Error{"cannot prepare the web view (" + std::string(step.method) +
                                   "): " + done.error().message});
    }
    return {};
  };
  if (sent.navigate_early) {
    if (auto done = finish_step(sent.interception); !done) return done;
    // Not waited for: the navigation's request pauses for the rule, asked on this thread.
    cdp::send(*pipe_, page::navigate(session, spec.start_address));
  }
  // A window that could not be made ready is left blank, as if it had never been sent anywhere:
  // a new navigation cancels the one under way, whose request may not have paused yet and would
  // then wait for a web view that no longer answers.
  auto abandon = [&](Error error) -> std::expected<void, Error> {
    if (sent.navigate_early) cdp::send(*pipe_, page::navigate(session, "about:blank"));
    return std::unexpected(std::move(error));
  };
  for (std::size_t index = 0; index < sent.steps.size(); ++index) {
    if (sent.navigate_early && index == sent.interception) continue;
    if (auto done = finish_step(index); !done) return abandon(done.error());
  }
  for (auto& step : sent.watching) {
    if (auto done = cdp::finish(*pipe_, step, deadline); !done) {
      return abandon(Error{"cannot watch new windows: " + done.error().message});
    }
  }
  set_inner_size(cdp::finish(*pipe_, sent.window, deadline),
                 cdp::finish(*pipe_, sent.frame, deadline), spec);
  if (!sent.navigate_early) cdp::send(*pipe_, page::navigate(session, spec.start_address));
  return {};
}

void ChromiumHost::set_inner_size(const cdp::Result<cdp::browser::WindowId>& window,
                                  const cdp::Result<nlohmann::json>& frame,
                                  const WindowSettings& spec) {
  // Chromium sizes the whole window; the frame around the page is measured and added, so that
  // the page itself gets the size asked for. A browser that cannot do this keeps its size.
  if (!window) return;
  double dx = 0, dy = 0;
  if (frame && frame->is_array() && frame->size() == 2 && (*frame)[0].is_number() &&
      (*frame)[1].is_number()) {
    dx = std::max(0.0, (*frame)[0].get<double>());
    dy = std::max(0.0, (*frame)[1].get<double>());
  }
  // Not waited for: the browser sizes the window before it takes up the navigation sent after.
  cdp::send(*pipe_, cdp::browser::set_window_bounds(*window, std::lround(spec.width + dx),
                                                    std::lround(spec.height + dy)));
}

void ChromiumHost::on_event(Event event) {
  // An event without what it must carry is ignored: it can only be the browser's fault.
  auto read = cdp::read_event(event);
  if (!read) return;
  const cdp::AnyEvent& any = *read;
  if (const auto* created = std::get_if<target::TargetCreated>(&any)) {
    on_target_created(created->info);
    return;
  }
  if (const auto* paused = std::get_if<fetch::RequestPaused>(&any);
      paused && event.session.empty()) {
    on_browser_request_paused(*paused);
    return;
  }
  if (const auto* attached = std::get_if<target::AttachedToTarget>(&any)) {
    on_attached(*attached, event.session);
    return;
  }
  const auto* detached = std::get_if<target::DetachedFromTarget>(&any);
  if (detached && targets_.forget_child(detached->session)) return;
  if (!event.session.empty()) {
    auto webview = targets_.session_owner(event.session);
    // Sessions of pages waiting to be denied, or second sessions of our own pages: nothing to do.
    if (webview) webview->handle_event(any, event.session);
    return;
  }
  const auto* destroyed = std::get_if<target::TargetDestroyed>(&any);
  if (!destroyed && !detached) return;
  const std::string& gone_target = destroyed ? destroyed->target_id : detached->target_id;
  if (destroyed) gate_->page_gone(gone_target);
  auto gone = destroyed ? targets_.target_destroyed(gone_target)
                        : targets_.session_detached(detached->session, gone_target);
  if (gone) gone->mark_closed();
}

void ChromiumHost::on_target_created(const target::TargetInfo& info) {
  if (info.type != "page") return;
  // A window added between the question and the gate's entry is still let through: the gate
  // asks whether a page is ours again for each of its requests.
  if (!targets_.is_window(info.target_id)) gate_->page_created(info.target_id);
  targets_.remember_address(info.target_id, info.url);
}

void ChromiumHost::watch_child(const std::string& session, const std::string& parent_session,
                               const std::string& type, bool waiting) {
  if (targets_.adopt_child(session, parent_session)) {
    // Sent in order before the target runs: its first request already meets the interception.
    cdp::send(*pipe_, fetch::enable(session, kIpcRequests));
    cdp::send(*pipe_, target::set_auto_attach(session, kEveryChild));
    // A frame's window.open goes to the new-window rule like the page's own, and its
    // certificate errors to the shell.
    if (type == "iframe") {
      cdp::send(*pipe_, page::enable(session));
      cdp::send(*pipe_, cdp::security::enable(session));
      cdp::send(*pipe_, cdp::security::set_override_certificate_errors(session, true));
    }
  }
  if (waiting) cdp::send(*pipe_, runtime::run_if_waiting_for_debugger(session));
}

void ChromiumHost::on_attached(const target::AttachedToTarget& attached,
                               const std::string& parent_session) {
  const std::string& session = attached.session;
  const target::TargetInfo& info = attached.info;
  const bool is_page = info.type == "page";
  const bool waiting = attached.waiting_for_debugger;
  // One of our pages seen by the automatic attachment (the page we are opening ourselves among
  // them): we drive it through our own session.
  if (targets_.is_second_session(info.target_id, session,
                                 is_page && waiting && info.opener_id.empty())) {
    if (waiting) cdp::send(*pipe_, runtime::run_if_waiting_for_debugger(session));
    cdp::send(*pipe_, target::detach_from_target(session));
    return;
  }
  if (!is_page) {
    watch_child(session, parent_session, info.type, waiting);
    return;
  }
  // Only pages the browser has just created wait for us; every other attachment of a page is
  // one we asked for (its reply names the session).
  if (!waiting) return;
  auto owner = targets_.opener_window(info.opener_id);
  if (!owner) {
    cdp::send(*pipe_, target::close_target(info.target_id));
    return;
  }
  // A page the browser opened for a modified click names its address only when created.
  std::string created_address = targets_.take_address(info.target_id);
  std::string address = info.url.empty() ? std::move(created_address) : info.url;
  post_([owner, gate = gate_, pipe = pipe_, popup = info.target_id, session, address,
         shares = info.can_access_opener] {
    if (!owner->handle_new_window_target(popup, session, address, shares)) return;
    for (const auto& request : gate->let_go(popup)) {
      cdp::send(*pipe, fetch::continue_request({}, request));
    }
  });
}

void ChromiumHost::on_browser_request_paused(const fetch::RequestPaused& paused) {
  // A document fetched ahead of the user, for any page: failed before it leaves, so that no copy
  // of it waits to be served to a click (speculative loading is off; this holds if it is not).
  if (fetch::is_speculative(paused)) {
    cdp::send(*pipe_, fetch::fail_request({}, paused.request_id, fetch::ErrorReason::failed));
    return;
  }
  switch (
      gate_->on_document(paused.frame_id, paused.request_id, targets_.is_window(paused.frame_id))) {
    case PageGate::Verdict::go:
      cdp::send(*pipe_, fetch::continue_request({}, paused.request_id));
      break;
    case PageGate::Verdict::hold:
      break;
    case PageGate::Verdict::fail:
      cdp::send(*pipe_, fetch::fail_request({}, paused.request_id, fetch::ErrorReason::aborted));
      break;
  }
}

void ChromiumHost::on_browser_closed() {
  for (const auto& webview : targets_.take_all()) webview->mark_closed();
}

void ChromiumHost::shutdown() {
  if (!pipe_) return;
  if (!pipe_->closed()) (void)cdp::call(*pipe_, cdp::browser::close(), milliseconds(3000));
  pipe_->close_write();
  if (process_) process_->end(kShutdownGrace);
  pipe_->join();
  (void)targets_.take_all();
  pipe_.reset();
  process_.reset();
}

}  // namespace dornavik::shell::chromium
