// The Chromium host over a real headless browser, against pages of a local HTTP server.
#include "shell/linux/chromium/chromium_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/fail_fast.hpp"
#include "shell/linux/poll_loop.hpp"
#include "tests/shell/linux/chromium/chromium_test_peer.hpp"
#include "tests/shell/test_support.hpp"
#include "tests/support/shell_side.hpp"

namespace dornavik::shell::chromium {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using test_support::LocalHttpServer;

constexpr auto kWait = seconds(60);

const std::map<std::string, LocalHttpServer::Page> kPages = {
    {"/top.html",
     {"text/html",
      "<!doctype html><html><body><p>top</p><iframe src=\"/frame.html\"></iframe>"
      "<a id=\"blank\" target=\"_blank\" href=\"/popup-link.html\">link</a>"
      "<a id=\"noopener\" target=\"_blank\" rel=\"noopener\" href=\"/popup-noopener.html\">n</a>"
      "<a id=\"plain\" href=\"/popup-plain.html\">plain</a>"
      "</body></html>"}},
    // A frame of another site (localhost against 127.0.0.1), run in a renderer of its own.
    {"/cross-site.html",
     {"text/html",
      "<!doctype html><body><script>"
      "addEventListener('message', (e) => { window.__frame = e.data; });"
      "const f = document.createElement('iframe');"
      "f.src = 'http://localhost:' + location.port + '/cross-frame.html';"
      "f.style = 'width: 400px; height: 300px; border: 0';"
      "document.body.append(f);"
      "</script></body>"}},
    {"/cross-frame.html",
     {"text/html",
      "<!doctype html><body style=\"margin: 0\">"
      "<button style=\"width: 400px; height: 300px\" "
      "onclick=\"window.open('/frame-popup.html')\">open</button><script>"
      "fetch('http://ipc.localhost/frame-call', {method: 'POST', body: 'from the frame'})"
      ".then((r) => r.text()).then((t) => parent.postMessage('answered: ' + t, '*'),"
      " (e) => parent.postMessage('failed: ' + e, '*'));"
      "</script></body>"}},
    // A service worker that passes every request through to the network itself.
    {"/sw-page.html",
     {"text/html",
      "<!doctype html><script>"
      "navigator.serviceWorker.register('/sw.js')"
      ".then(() => navigator.serviceWorker.controller || new Promise((r) =>"
      " navigator.serviceWorker.addEventListener('controllerchange', r, {once: true})))"
      ".then(() => fetch('http://ipc.localhost/worker-call', {method: 'POST', body: 'w'}))"
      ".then((r) => r.text()).then((t) => { window.__worker = 'answered: ' + t; },"
      " (e) => { window.__worker = 'failed: ' + e; });"
      "</script>"}},
    {"/sw.js",
     {"text/javascript",
      "self.addEventListener('install', () => self.skipWaiting());"
      "self.addEventListener('activate', (e) => e.waitUntil(clients.claim()));"
      "self.addEventListener('fetch', (e) => e.respondWith(fetch(e.request)));"}},
    {"/frame.html", {"text/html", "<!doctype html><p>frame</p>"}},
    {"/frame-elsewhere.html", {"text/html", "<!doctype html><p>frame moved</p>"}},
    {"/allowed.html", {"text/html", "<!doctype html><p>allowed</p>"}},
    {"/denied.html", {"text/html", "<!doctype html><p>denied</p>"}},
    {"/redirect", {"redirect", "/denied.html"}},
};

struct IpcSeen {
  std::string method;
  std::string url;
  bridge::HeaderMap headers;
  bridge::Bytes body;
};

struct NewWindowSeen {
  std::string address;
  WindowFeatures features;
};

// Everything the handlers saw, waited on by the test thread.
class Record {
 public:
  template <typename F>
  void change(F f) {
    std::lock_guard guard(lock_);
    f();
    changed_.notify_all();
  }
  template <typename P>
  bool wait(P predicate, std::chrono::milliseconds limit = kWait) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, predicate);
  }
  std::mutex& lock() { return lock_; }

  std::vector<IpcSeen> ipc;
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> navigations;
  std::vector<NewWindowSeen> new_windows;
  int closed = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

class HeadlessChromiumHost : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<LocalHttpServer>(kPages);
    loop_thread_ = std::thread([this] {
      exit_code_ = loop_.run();
      loop_ended_ = true;
    });
    prepare_profile();
    HostSettings settings;
    settings.headless = true;
    settings.user_data_folder = profile_.path();
    host_ = std::make_unique<ChromiumHost>(loop_, settings);

    WindowSettings spec;
    spec.label = "main";
    spec.width = 1200;
    spec.height = 820;
    spec.start_address = server_->origin() + "/top.html";
    spec.scripts = {"var __marker = 'top-level';"};
    auto created = on_loop([&] { return host_->create_window(spec, handlers()); });
    ASSERT_TRUE(created) << created.error().message;
    window_ = *created;
    webview_ = std::dynamic_pointer_cast<ChromiumWebview>(window_->webview());
    ASSERT_NE(webview_, nullptr);
    ASSERT_TRUE(
        wait_until("document.readyState === 'complete' && location.pathname === "
                   "'/top.html' && !!document.querySelector('iframe').contentDocument "
                   "&& document.querySelector('iframe').contentDocument.readyState === "
                   "'complete'"));
  }

  // Before the browser starts, in the profile it is given.
  virtual void prepare_profile() {}

  void TearDown() override {
    if (!loop_ended_) {
      on_loop([&] {
        host_->shutdown();
        return 0;
      });
      loop_.quit(0);
    }
    if (loop_thread_.joinable()) loop_thread_.join();
    if (host_) host_->shutdown();
    host_.reset();
  }

  WebviewHandlers handlers() {
    WebviewHandlers h;
    h.ipc_request = [this](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest request,
                           IpcReply reply) {
      std::string method = request.method;
      record_.change([&] {
        record_.ipc.push_back({request.method, request.url, request.headers, request.body});
      });
      // A call the shell turns away without a word: its reply is dropped unanswered.
      if (method == "POST" && request.url.ends_with("/drop")) return;
      const bool twice = request.url.ends_with("/twice");
      bridge::HttpAnswer answer;
      answer.headers.append("Access-Control-Allow-Origin", "*");
      if (method == "OPTIONS") {
        answer.headers.append("Access-Control-Allow-Headers", "*");
      } else {
        answer.headers.append("Access-Control-Expose-Headers", "Velqo-Response");
        answer.headers.append("Velqo-Response", "ok");
        answer.headers.append("Content-Type", "text/plain");
        answer.body = std::string("pong");
      }
      // Answered from another thread, as a command finishing late would.
      std::thread([reply, answer = std::move(answer), twice]() mutable {
        if (twice) reply(answer);
        reply(std::move(answer));
      }).detach();
    };
    h.web_message = [this](std::shared_ptr<bridge::WebviewPort>, std::string text,
                           std::string url) {
      record_.change([&] { record_.messages.emplace_back(text, url); });
    };
    h.ask = test_support::shell_side(
        [this](std::string_view address) {
          record_.change([&] { record_.navigations.emplace_back(address); });
          return address.find("denied") == std::string_view::npos;
        },
        [this](std::string_view address, const WindowFeatures& features) {
          record_.change([&] { record_.new_windows.push_back({std::string(address), features}); });
          return new_window_answer_.load();
        });
    h.closed = [this] {
      record_.change([&] { ++record_.closed; });
      loop_.quit(0);
    };
    return h;
  }

  template <typename F>
  auto on_loop(F f) -> decltype(f()) {
    std::promise<decltype(f())> done;
    auto future = done.get_future();
    loop_.post([&] { done.set_value(f()); });
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
    return future.get();
  }

  json eval(const std::string& expression) {
    auto reply = ChromiumTestPeer::evaluate_for_result(*webview_, expression);
    if (reply.wait_for(kWait) != std::future_status::ready) return json("timed out");
    auto got = reply.get();
    if (got.error) return json("error: " + *got.error);
    if (got.result.contains("exceptionDetails")) return json("exception");
    return got.result.value("result", json::object()).value("value", json());
  }

  bool wait_until(const std::string& expression) {
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (eval(expression) == json(true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool wait_for_single_page() {
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto pages = on_loop([&] { return ChromiumTestPeer::page_targets(*host_); });
      if (pages.size() == 1 && pages.front() == webview_->target_id()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool server_saw(const std::string& path) const {
    auto paths = server_->requested_paths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }

  test_support::TempFolder profile_;
  std::unique_ptr<LocalHttpServer> server_;
  linux_platform::PollLoop loop_;
  int exit_code_ = -1;
  std::atomic<bool> loop_ended_{false};
  std::thread loop_thread_;
  std::unique_ptr<ChromiumHost> host_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<ChromiumWebview> webview_;
  Record record_;
  std::atomic<NewWindowAnswer> new_window_answer_{NewWindowAnswer::deny};
};

// One browser serves every window; a later window cannot have it started otherwise.
TEST_F(HeadlessChromiumHost, ALaterWindowThatWouldStartTheBrowserOtherwiseIsRefused) {
  struct Case {
    const char* field;
    std::function<void(WindowSettings&)> change;
  };
  const Case cases[] = {
      {"window_class", [](WindowSettings& s) { s.window_class = "Other"; }},
      {"additional_browser_arguments",
       [](WindowSettings& s) { s.additional_browser_arguments = "--lang=fr"; }},
      {"data_folder", [](WindowSettings& s) { s.data_folder = "/tmp/dornavik-other-profile"; }},
  };
  for (const auto& c : cases) {
    WindowSettings spec;
    spec.label = "second";
    spec.start_address = server_->origin() + "/top.html";
    c.change(spec);
    auto created = on_loop([&] { return host_->create_window(spec, handlers()); });
    ASSERT_FALSE(created) << c.field;
    EXPECT_EQ(created.error().message,
              "the Linux host cannot honour " + std::string(c.field) +
                  ": one browser serves every window, started with the first window's");
  }
}

TEST_F(HeadlessChromiumHost, ScriptsRunInTheTopLevelDocumentOnly) {
  EXPECT_EQ(eval("typeof __marker === 'string' ? __marker : 'absent'"), "top-level");
  EXPECT_EQ(eval("typeof window.chrome.webview.postMessage"), "function");
  EXPECT_EQ(eval("const f = document.querySelector('iframe').contentWindow;"
                 "[typeof f.__marker, typeof (f.chrome && f.chrome.webview)]"),
            json({"undefined", "undefined"}));
  // The binding behind postMessage is not left lying around as a global.
  EXPECT_EQ(eval("typeof globalThis.__dornavikWebviewPost"), "undefined");
}

TEST_F(HeadlessChromiumHost, ThePageGetsTheInnerSizeAskedFor) {
  EXPECT_EQ(eval("[innerWidth, innerHeight]"), json({1200, 820}));
}

TEST_F(HeadlessChromiumHost, IpcPostAndItsPreflightAreAnswered) {
  auto answer = eval(
      "fetch('http://ipc.localhost/plugin%3Aopener%7Copen_url', {method: 'POST', headers: "
      "{'Content-Type': 'application/octet-stream', 'Velqo-Callback': '7'}, body: new "
      "Uint8Array([0, 1, 2, 255, 254, 10])}).then(async (r) => [r.status, "
      "r.headers.get('Velqo-Response'), await r.text()])");
  EXPECT_EQ(answer, json({200, "ok", "pong"}));
  std::lock_guard guard(record_.lock());
  ASSERT_EQ(record_.ipc.size(), 2u);
  EXPECT_EQ(record_.ipc[0].method, "OPTIONS");
  const auto& post = record_.ipc[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.url, "http://ipc.localhost/plugin%3Aopener%7Copen_url");
  EXPECT_EQ(post.headers.get("origin"), server_->origin());
  EXPECT_EQ(post.headers.get("Velqo-Callback"), "7");
  EXPECT_EQ(post.body, (bridge::Bytes{0, 1, 2, 255, 254, 10}));
}

// However many calls are paused at once and whatever the handler does with each (answers it,
// answers it twice, drops it unanswered), every request ends exactly once: the page sees each
// call settle, a dropped one as a failure at once, and no answer twice.
TEST_F(HeadlessChromiumHost, EveryPausedIpcRequestEndsOnceWhateverTheHandlerDoes) {
  auto seen = eval(
      "(async () => { const kinds = ['answer', 'twice', 'drop'];"
      " const calls = Array.from({length: 300}, (_, n) =>"
      "  fetch('http://ipc.localhost/' + kinds[n % 3], {method: 'POST', body: String(n)})"
      "   .then((r) => r.text(), () => 'failed'));"
      " const seen = {}; for (const t of await Promise.all(calls)) seen[t] = (seen[t] || 0) + 1;"
      " return seen; })()");
  EXPECT_EQ(seen, json({{"pong", 200}, {"failed", 100}}));
}

TEST_F(HeadlessChromiumHost, PostedMessagesCarryTheDocumentUrlAndComeFromTheTopLevelOnly) {
  eval("window.chrome.webview.postMessage('one')");
  // A sub-frame cannot post to the shell, even by calling the binding it was given.
  eval(
      "try { document.querySelector('iframe').contentWindow.__dornavikWebviewPost('frame') } "
      "catch (e) {}");
  eval("window.chrome.webview.postMessage({not: 'text'})");
  eval("history.pushState({}, '', '/top.html?moved'); window.chrome.webview.postMessage('two')");
  ASSERT_TRUE(record_.wait([&] { return record_.messages.size() >= 2; }));
  std::lock_guard guard(record_.lock());
  std::vector<std::pair<std::string, std::string>> expected = {
      {"one", server_->origin() + "/top.html"},
      {"two", server_->origin() + "/top.html?moved"},
  };
  EXPECT_EQ(record_.messages, expected);
}

TEST_F(HeadlessChromiumHost, TheRuleDecidesTopLevelNavigationsOnly) {
  eval("window.__stay = 1; location.href = '/denied.html'");
  std::string denied = server_->origin() + "/denied.html";
  ASSERT_TRUE(record_.wait([&] {
    return std::find(record_.navigations.begin(), record_.navigations.end(), denied) !=
           record_.navigations.end();
  }));
  // A frame's document is let through without asking.
  eval("document.querySelector('iframe').src = '/frame-elsewhere.html'");
  ASSERT_TRUE(
      wait_until("document.querySelector('iframe').contentWindow.location.pathname === "
                 "'/frame-elsewhere.html'"));
  EXPECT_EQ(eval("[location.pathname, window.__stay]"), json({"/top.html", 1}));
  EXPECT_FALSE(server_saw("/denied.html"));

  eval("location.href = '/allowed.html#part'");
  ASSERT_TRUE(wait_until("location.pathname === '/allowed.html'"));
  std::lock_guard guard(record_.lock());
  std::vector<std::string> expected = {server_->origin() + "/top.html", denied,
                                       server_->origin() + "/allowed.html#part"};
  EXPECT_EQ(record_.navigations, expected);
}

TEST_F(HeadlessChromiumHost, AServerRedirectIsPutToTheRuleAgain) {
  eval("window.__stay = 1; location.href = '/redirect'");
  std::string denied = server_->origin() + "/denied.html";
  ASSERT_TRUE(record_.wait([&] {
    return std::find(record_.navigations.begin(), record_.navigations.end(), denied) !=
           record_.navigations.end();
  }));
  EXPECT_TRUE(server_saw("/redirect"));
  EXPECT_FALSE(server_saw("/denied.html"));
  EXPECT_EQ(eval("[location.pathname, window.__stay]"), json({"/top.html", 1}));
  std::lock_guard guard(record_.lock());
  std::vector<std::string> expected = {server_->origin() + "/top.html",
                                       server_->origin() + "/redirect", denied};
  EXPECT_EQ(record_.navigations, expected);
}

// How a case asks for a new window: by script, with or without the user's gesture, or by the
// user's click on an element with modifier keys and a button.
struct NewWindowCase {
  const char* name;
  const char* script;  // evaluated; or, with `click`, the id of the element clicked
  bool gesture;        // the script runs as if the user had just clicked
  const char* path;
  WindowFeatures features;
  int modifiers = 0;
  const char* click = nullptr;  // the button, for a click
};

void PrintTo(const NewWindowCase& c, std::ostream* out) {
  *out << c.name;
}

class ChromiumNewWindow : public HeadlessChromiumHost,
                          public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(ChromiumNewWindow, ReachesTheRuleWithItsGestureAndIsDeniedWithNothingLeftOpen) {
  const auto& c = GetParam();
  if (c.click) {
    auto at = eval(std::string("(() => { const r = document.getElementById('") + c.script +
                   "').getBoundingClientRect(); return [r.x + 3, r.y + 3]; })()");
    ASSERT_TRUE(at.is_array()) << at;
    auto clicked = ChromiumTestPeer::click(*webview_, at[0].get<double>(), at[1].get<double>(),
                                           c.modifiers, c.click);
    ASSERT_EQ(clicked.wait_for(kWait), std::future_status::ready);
  } else {
    auto reply = ChromiumTestPeer::evaluate_for_result(
        *webview_, std::string("window.__opened = ") + c.script + "; 'done'", c.gesture);
    ASSERT_EQ(reply.wait_for(kWait), std::future_status::ready);
  }
  bool local = std::string_view(c.path).starts_with('/');
  std::string address = local ? server_->origin() + c.path : c.path;
  bool gesture = c.gesture || c.click;
  if (gesture) {
    ASSERT_TRUE(record_.wait([&] { return !record_.new_windows.empty(); }));
    std::lock_guard guard(record_.lock());
    EXPECT_EQ(record_.new_windows.front().address, address);
    EXPECT_EQ(record_.new_windows.front().features.x, c.features.x);
    EXPECT_EQ(record_.new_windows.front().features.width, c.features.width);
    EXPECT_EQ(record_.new_windows.front().features.height, c.features.height);
    EXPECT_TRUE(record_.new_windows.front().features.user_gesture);
  }
  EXPECT_TRUE(wait_for_single_page());
  // Whether the pop-up blocker stopped it or the rule denied it, the new page never reached the
  // network: a tab the browser opens for a modified click has sent its document request before
  // the page can be held, and that request is held at the browser until the page is closed.
  if (local) {
    EXPECT_FALSE(server_saw(c.path));
  }
  // The page that asked carries on, holding no window it could write into.
  EXPECT_EQ(eval("location.pathname"), "/top.html");
  if (!c.click) {
    EXPECT_TRUE(wait_until("!window.__opened || window.__opened.closed"));
  }
  std::lock_guard guard(record_.lock());
  // A script acting on its own is stopped by the browser's pop-up blocker or reaches the rule
  // marked as such.
  for (const auto& seen : record_.new_windows) {
    EXPECT_EQ(seen.features.user_gesture, gesture) << seen.address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ChromiumNewWindow,
    ::testing::Values(
        NewWindowCase{"window_open",
                      "window.open('/popup.html', 'x', 'left=5,width=320,height=240')", true,
                      "/popup.html", WindowFeatures{5.0, std::nullopt, 320.0, 240.0}},
        NewWindowCase{"window_open_without_gesture", "window.open('/popup.html')", false,
                      "/popup.html", WindowFeatures{}},
        NewWindowCase{"blank_link", "document.getElementById('blank').click()", true,
                      "/popup-link.html", WindowFeatures{}},
        NewWindowCase{"noopener_link", "document.getElementById('noopener').click()", true,
                      "/popup-noopener.html", WindowFeatures{}},
        NewWindowCase{"no_address", "window.open()", true, "about:blank", WindowFeatures{}},
        NewWindowCase{"ctrl_click", "plain", false, "/popup-plain.html", WindowFeatures{}, 2,
                      "left"},
        NewWindowCase{"shift_click", "plain", false, "/popup-plain.html", WindowFeatures{}, 8,
                      "left"},
        NewWindowCase{"middle_click", "plain", false, "/popup-plain.html", WindowFeatures{}, 0,
                      "middle"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A pop-up the browser's blocker stopped still raised its request (without the gesture), but no
// page follows it: a click of the user's that opens a link in a new tab or window afterwards must
// still reach the rule as the user's own, not be taken for the stopped pop-up's page.
class ChromiumClickAfterBlockedPopUp : public HeadlessChromiumHost,
                                       public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(ChromiumClickAfterBlockedPopUp, ReachesTheRuleAsTheUsersRequest) {
  const auto& c = GetParam();
  auto blocked = ChromiumTestPeer::evaluate_for_result(
      *webview_, "window.open('/blocked.html') ? 'opened' : 'none'");
  ASSERT_EQ(blocked.wait_for(kWait), std::future_status::ready);
  auto at = eval(std::string("(() => { const r = document.getElementById('") + c.script +
                 "').getBoundingClientRect(); return [r.x + 3, r.y + 3]; })()");
  ASSERT_TRUE(at.is_array()) << at;
  auto clicked = ChromiumTestPeer::click(*webview_, at[0].get<double>(), at[1].get<double>(),
                                         c.modifiers, c.click);
  ASSERT_EQ(clicked.wait_for(kWait), std::future_status::ready);
  const std::string address = server_->origin() + c.path;
  EXPECT_TRUE(record_.wait([&] {
    return std::any_of(record_.new_windows.begin(), record_.new_windows.end(),
                       [&](const auto& seen) { return seen.address == address; });
  })) << "the rule never saw "
      << address;
  EXPECT_TRUE(wait_for_single_page());
  EXPECT_FALSE(server_saw(c.path));
  std::lock_guard guard(record_.lock());
  for (const auto& seen : record_.new_windows) {
    EXPECT_EQ(seen.features.user_gesture, seen.address == address) << seen.address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ChromiumClickAfterBlockedPopUp,
    ::testing::Values(NewWindowCase{"ctrl_click", "plain", false, "/popup-plain.html",
                                    WindowFeatures{}, 2, "left"},
                      NewWindowCase{"shift_click", "plain", false, "/popup-plain.html",
                                    WindowFeatures{}, 8, "left"},
                      NewWindowCase{"middle_click", "plain", false, "/popup-plain.html",
                                    WindowFeatures{}, 0, "middle"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The browser holds a new page's document request until the rule has answered; a page the rule
// lets go gets it back and loads: a tab for a modified click, whose request left before the page
// waited, and a pop-up of the page's own script.
TEST_F(HeadlessChromiumHost, APageTheRuleLetsGoLoads) {
  new_window_answer_ = NewWindowAnswer::allow;
  auto at = eval(
      "(() => { const r = document.getElementById('plain').getBoundingClientRect();"
      " return [r.x + 3, r.y + 3]; })()");
  ASSERT_TRUE(at.is_array()) << at;
  constexpr int kCtrl = 2;
  auto clicked =
      ChromiumTestPeer::click(*webview_, at[0].get<double>(), at[1].get<double>(), kCtrl, "left");
  ASSERT_EQ(clicked.wait_for(kWait), std::future_status::ready);
  auto loaded = [&](const char* path) {
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!server_saw(path) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return server_saw(path);
  };
  EXPECT_TRUE(loaded("/popup-plain.html"));

  auto opened = ChromiumTestPeer::evaluate_for_result(
      *webview_, "window.open('/allowed.html') ? 'opened' : 'none'", true);
  ASSERT_EQ(opened.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(loaded("/allowed.html"));
  EXPECT_EQ(on_loop([&] { return ChromiumTestPeer::page_targets(*host_); }).size(), 3u);
}

// Frames of other sites and service workers run in targets of their own; their requests to the
// ipc host are the shell's like the page's, and none reaches a local port.
class LoopbackPort80 {
 public:
  LoopbackPort80() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(80);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 16) == 0;
  }
  ~LoopbackPort80() { ::close(fd_); }
  bool listening() const { return listening_; }
  // Connections made so far (each accepted and closed).
  int connections() {
    int count = 0;
    for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(client);
      ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

TEST_F(HeadlessChromiumHost, AFrameOfAnotherSiteAndAServiceWorkerAreInterceptedToo) {
  LoopbackPort80 port80;
  ASSERT_TRUE(port80.listening()) << "this test needs to listen on 127.0.0.1:80";

  eval("location.href = '/cross-site.html'");
  ASSERT_TRUE(wait_until("location.pathname === '/cross-site.html' && !!window.__frame"));
  EXPECT_EQ(eval("window.__frame"), "answered: pong");

  // The frame's own window.open, from the user's click inside it, goes to the rule.
  auto at = eval(
      "(() => { const r = document.querySelector('iframe').getBoundingClientRect();"
      " return [r.x + 20, r.y + 20]; })()");
  ASSERT_TRUE(at.is_array()) << at;
  std::string frame_popup =
      "http://localhost:" + std::to_string(server_->port()) + "/frame-popup.html";
  auto frame_popup_seen = [&] {
    return std::any_of(record_.new_windows.begin(), record_.new_windows.end(),
                       [&](const auto& seen) { return seen.address == frame_popup; });
  };
  // A click is routed to a frame of another process only once that frame's hit-test data has
  // reached the browser; on a busy machine a first click can land before it and be dropped, so
  // the user clicks again, as a user would.
  bool popup_seen = false;
  for (int attempt = 0; attempt < 3 && !popup_seen; ++attempt) {
    auto clicked =
        ChromiumTestPeer::click(*webview_, at[0].get<double>(), at[1].get<double>(), 0, "left");
    ASSERT_EQ(clicked.wait_for(kWait), std::future_status::ready);
    popup_seen = record_.wait(frame_popup_seen, seconds(20));
  }
  ASSERT_TRUE(popup_seen);
  EXPECT_TRUE(wait_for_single_page());
  EXPECT_FALSE(server_saw("/frame-popup.html"));

  eval("location.href = '/sw-page.html'");
  ASSERT_TRUE(wait_until("location.pathname === '/sw-page.html' && !!window.__worker"));
  EXPECT_EQ(eval("window.__worker"), "answered: pong");

  std::lock_guard guard(record_.lock());
  std::vector<std::string> seen;
  for (const auto& request : record_.ipc) {
    if (request.method == "POST") seen.push_back(request.url);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "http://ipc.localhost/frame-call"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "http://ipc.localhost/worker-call"), seen.end());
  EXPECT_EQ(port80.connections(), 0);
}

// The last line of defence: a top-level document of the web that commits without its request
// having been put to the rule (as one served from a prefetch would) is put to the rule then,
// and a refused one is replaced at once by the last document the rule allowed.
TEST_F(HeadlessChromiumHost, ADocumentThatCommitsUnaskedIsPutToTheRuleAndReplacedWhenRefused) {
  eval("window.__before = 1");
  auto commit = [&](const std::string& address) {
    webview_->handle_event(
        cdp::page::FrameNavigated{.frame_id = webview_->target_id(), .url = address},
        webview_->session());
  };
  std::string allowed = server_->origin() + "/allowed-unasked.html";
  commit(allowed);
  ASSERT_TRUE(record_.wait([&] {
    return std::find(record_.navigations.begin(), record_.navigations.end(), allowed) !=
           record_.navigations.end();
  }));
  std::string refused = server_->origin() + "/denied-unasked.html";
  commit(refused);
  ASSERT_TRUE(record_.wait([&] {
    return std::find(record_.navigations.begin(), record_.navigations.end(), refused) !=
           record_.navigations.end();
  }));
  // Replaced by the last document allowed (the allowed commit above, as the window believes).
  ASSERT_TRUE(wait_until("window.__before === undefined && location.pathname !== '/top.html'"));
  EXPECT_EQ(eval("location.pathname"), "/allowed-unasked.html");
  // A document of another scheme is the web view's and asks nobody.
  std::size_t asked = 0;
  {
    std::lock_guard guard(record_.lock());
    asked = record_.navigations.size();
  }
  commit("about:blank");
  EXPECT_EQ(eval("location.pathname"), "/allowed-unasked.html");
  std::lock_guard guard(record_.lock());
  EXPECT_EQ(record_.navigations.size(), asked);
}

// Where preloading cannot be switched off (the preferences file cannot be written), every top-level
// document waits at its guard until the shell marks it on its paused call frame: one whose request
// the rule let through is admitted at once and runs, the shell's scripts with it.
class HeadlessChromiumHostWithCommitGuard : public HeadlessChromiumHost {
 protected:
  void prepare_profile() override {
    std::filesystem::create_directories(profile_.path() / "Default" / "Preferences" / "blocked");
  }
};

TEST_F(HeadlessChromiumHostWithCommitGuard, DocumentsTheRuleAllowedAreAdmittedAndRun) {
  ASSERT_TRUE(ChromiumTestPeer::commit_guard_on(*host_));
  EXPECT_EQ(eval("typeof __marker === 'string' ? __marker : 'absent'"), "top-level");
  eval("location.href = '/allowed.html'");
  ASSERT_TRUE(wait_until("location.pathname === '/allowed.html' && __marker === 'top-level'"));
  eval("location.href = '/denied.html'");
  std::string denied = server_->origin() + "/denied.html";
  ASSERT_TRUE(record_.wait([&] {
    return std::find(record_.navigations.begin(), record_.navigations.end(), denied) !=
           record_.navigations.end();
  }));
  EXPECT_EQ(eval("location.pathname"), "/allowed.html");
  EXPECT_FALSE(server_saw("/denied.html"));
}

TEST_F(HeadlessChromiumHost, ScriptCanBeEvaluatedFromAnotherThread) {
  std::thread other([&] {
    webview_->evaluate_script("window.chrome.webview.postMessage('from another thread')");
  });
  other.join();
  ASSERT_TRUE(record_.wait([&] { return !record_.messages.empty(); }));
  std::lock_guard guard(record_.lock());
  EXPECT_EQ(record_.messages.front().first, "from another thread");
}

TEST_F(HeadlessChromiumHost, ASecondWindowIsAPageOfItsOwnWithItsOwnHandlers) {
  Record second;
  WindowSettings spec;
  spec.label = "second";
  spec.start_address = server_->origin() + "/allowed.html";
  WebviewHandlers h;
  h.web_message = [&](std::shared_ptr<bridge::WebviewPort>, std::string text, std::string url) {
    second.change([&] { second.messages.emplace_back(text, url); });
  };
  h.ask = test_support::shell_side([](std::string_view) { return true; });
  auto created = on_loop([&] { return host_->create_window(spec, std::move(h)); });
  ASSERT_TRUE(created) << created.error().message;
  auto webview = std::dynamic_pointer_cast<ChromiumWebview>((*created)->webview());
  ASSERT_NE(webview, nullptr);
  auto pages = on_loop([&] { return ChromiumTestPeer::page_targets(*host_); });
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_NE(webview->target_id(), webview_->target_id());
  for (int i = 0; i < 1200; ++i) {
    auto reply = ChromiumTestPeer::evaluate_for_result(*webview, "location.pathname");
    auto got = reply.wait_for(kWait) == std::future_status::ready ? reply.get() : Reply{};
    if (got.result.is_object() &&
        got.result.value("result", json::object()).value("value", json()) == "/allowed.html") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  webview->evaluate_script("window.chrome.webview.postMessage('from the second')");
  ASSERT_TRUE(second.wait([&] { return !second.messages.empty(); }));
  {
    std::lock_guard guard(second.lock());
    EXPECT_EQ(second.messages.front(),
              std::pair(std::string("from the second"), server_->origin() + "/allowed.html"));
  }
  // The first window is still there and still answers.
  EXPECT_EQ(eval("location.pathname"), "/top.html");
  std::lock_guard guard(record_.lock());
  EXPECT_TRUE(record_.messages.empty());
}

// The browser would show its error page for good: the page is loaded again, through the rule and
// with the shell's scripts, three times in the program's life; the fourth end is the last.
TEST_F(HeadlessChromiumHost, APageWhoseRendererEndsIsLoadedAgainThreeTimesThenTheProgramEnds) {
  const std::string top = server_->origin() + "/top.html";
  for (int time = 1; time <= ChromiumWebview::kRendererRestarts; ++time) {
    SCOPED_TRACE("renderer end " + std::to_string(time));
    ASSERT_EQ(eval("window.__before = true"), json(true));
    const auto asked = [&] {
      std::lock_guard guard(record_.lock());
      return std::count(record_.navigations.begin(), record_.navigations.end(), top);
    };
    const auto asked_before = asked();
    ChromiumTestPeer::crash_renderer(*webview_);
    ASSERT_TRUE(
        wait_until("document.readyState === 'complete' && location.pathname === '/top.html' && "
                   "!window.__before && __marker === 'top-level' && "
                   "typeof window.chrome.webview.postMessage === 'function'"));
    EXPECT_EQ(asked(), asked_before + 1);
  }
  webview_->evaluate_script("window.chrome.webview.postMessage('back')");
  ASSERT_TRUE(record_.wait([&] { return !record_.messages.empty(); }));
  {
    std::lock_guard guard(record_.lock());
    EXPECT_EQ(record_.messages.front(), std::pair(std::string("back"), top));
    EXPECT_EQ(record_.closed, 0);
  }
  // The end is the process's own: checked in a child that runs this test again up to here. The
  // child ends without clean-up, so its temporary folders (its browser's profile) are made in
  // one of ours.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_support::TempFolder child_temp;
  const char* own_temp = std::getenv("TMPDIR");
  const std::optional<std::string> saved_temp =
      own_temp ? std::optional<std::string>(own_temp) : std::nullopt;
  ::setenv("TMPDIR", child_temp.path().c_str(), 1);
  EXPECT_EXIT(
      {
        ChromiumTestPeer::crash_renderer(*webview_);
        std::this_thread::sleep_for(kWait);
      },
      ::testing::ExitedWithCode(kFailFastExitCode),
      // A whole line, whatever lines the host wrote before it.
      "(^|\n)the page's renderer process ended 4 times; the program gives up\n");
  if (saved_temp) {
    ::setenv("TMPDIR", saved_temp->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace dornavik::shell::chromium
