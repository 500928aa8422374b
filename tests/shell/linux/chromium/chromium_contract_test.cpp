// The host contract over the Chromium host and a real headless browser: the suite's pages served
// on 127.0.0.1, another site being localhost on the same port, the page and its user played
// through the DevTools protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "shell/linux/chromium/chromium_host.hpp"
#include "shell/linux/poll_loop.hpp"
#include "tests/shell/contract/host_contract_cases.hpp"
#include "tests/shell/linux/chromium/chromium_test_peer.hpp"
#include "tests/shell/test_support.hpp"

namespace dornavik::shell::chromium {
namespace {

using contract::Click;
using contract::kContractWait;
using nlohmann::json;

std::map<std::string, test_support::LocalHttpServer::Page> served_pages() {
  std::map<std::string, test_support::LocalHttpServer::Page> served;
  for (const auto& [path, html] : contract::pages()) served[path] = {"text/html", html};
  return served;
}

class ChromiumDriver : public ::testing::Test {
 public:
  std::string site(std::string_view path) const { return server_->origin() + std::string(path); }
  std::string other_site(std::string_view path) const {
    return "http://localhost:" + std::to_string(server_->port()) + std::string(path);
  }

  std::shared_ptr<Window> open(WindowSettings settings, WebviewHandlers handlers) {
    auto created = on_loop([&] { return host_->create_window(settings, std::move(handlers)); });
    if (!created) {
      ADD_FAILURE() << created.error().message;
      return nullptr;
    }
    webview_ = std::dynamic_pointer_cast<ChromiumWebview>((*created)->webview());
    if (!webview_) {
      ADD_FAILURE() << "the window's web view is not the Chromium host's";
      return nullptr;
    }
    if (!until([&] {
          return eval("document.readyState === 'complete' && location.href === " +
                      json(settings.start_address).dump()) == json(true);
        })) {
      ADD_FAILURE() << "the start page did not load";
      return nullptr;
    }
    return *created;
  }

  void page_navigates(const std::string& address) {
    eval("location.href = " + json(address).dump() + "; 'done'");
  }

  std::string document() {
    auto href = eval("location.href");
    return href.is_string() ? href.get<std::string>() : href.dump();
  }

  void page_opens_window(const std::string& address, bool gesture) {
    auto reply = ChromiumTestPeer::evaluate_for_result(
        *webview_, "window.__contractOpened = window.open(" + json(address).dump() + "); 'done'",
        gesture);
    EXPECT_EQ(reply.wait_for(kContractWait), std::future_status::ready);
  }

  void user_clicks_link(const std::string& address, Click click) {
    // The link is put where the user can reach it, alone on top of the page.
    auto at = eval(
        "(() => { document.getElementById('contract-link')?.remove();"
        " const a = document.createElement('a'); a.id = 'contract-link'; a.textContent = 'link';"
        " a.href = " +
        json(address).dump() + ";" + (click == Click::blank_link ? " a.target = '_blank';" : "") +
        " a.style = 'position: fixed; left: 10px; top: 10px; font-size: 40px';"
        " document.body.append(a); const r = a.getBoundingClientRect();"
        " return [r.x + 5, r.y + 5]; })()");
    ASSERT_TRUE(at.is_array()) << at;
    constexpr int kCtrl = 2;
    constexpr int kShift = 8;
    const int modifiers = click == Click::ctrl ? kCtrl : click == Click::shift ? kShift : 0;
    auto clicked = ChromiumTestPeer::click(*webview_, at[0].get<double>(), at[1].get<double>(),
                                           modifiers, click == Click::middle ? "middle" : "left");
    EXPECT_EQ(clicked.wait_for(kContractWait), std::future_status::ready);
  }

  bool only_the_window_is_open() {
    return until([&] {
      auto pages = on_loop([&] { return ChromiumTestPeer::page_targets(*host_); });
      return pages.size() == 1 && pages.front() == webview_->target_id();
    });
  }

  contract::FetchSeen page_fetches(const std::string& address,
                                   const std::vector<contract::Header>& headers,
                                   std::string_view body) {
    json sent = json::object();
    for (const auto& [name, value] : headers) sent[name] = value;
    auto seen =
        eval("fetch(" + json(address).dump() + ", {method: 'POST', headers: " + sent.dump() +
             ", body: " + json(std::string(body)).dump() +
             "}).then(async (r) => ({status: r.status, response: "
             "r.headers.get('Velqo-Response'), body: await r.text()}), () => 'failed')");
    contract::FetchSeen result;
    if (!seen.is_object()) {
      EXPECT_EQ(seen, "failed");
      return result;
    }
    result.answered = true;
    result.status = seen.value("status", 0);
    if (seen["response"].is_string()) result.velqo_response = seen["response"].get<std::string>();
    result.body = seen.value("body", "");
    return result;
  }

  void page_posts(std::string_view text) {
    eval("window.chrome.webview.postMessage(" + json(std::string(text)).dump() + "); 'done'");
  }

  // A real page is read: whether the script ran shows in what it set.
  bool page_ran(std::string_view, std::string_view sign) {
    return until([&] { return eval(std::string(sign)) == json(true); });
  }

  bool scripts_ran_before_the_page(const WindowSettings&, std::string_view sign) {
    return eval(std::string(sign)) == json(true);
  }

  static constexpr const char* kSystemSchemesCannotBeHeld =
      "a navigation to a scheme the browser hands to the system is only reported as it starts "
      "(Page.frameStartedNavigating): no interception pauses it and no command of the DevTools "
      "protocol holds or cancels it";

  // openssl's own server, over a certificate made for the test and trusted by nothing.
  std::string untrusted_site(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(untrusted_->port()) + std::string(path);
  }

  // The browser's interstitial has a link on to the page.
  bool engine_offers_way_through() {
    return eval("!!document.getElementById('proceed-link')") == json(true);
  }

  // A speculation rule of the page's own, as a service page could carry it.
  bool engine_prefetches(const std::string& address) {
    eval(
        "(() => { const s = document.createElement('script'); s.type = 'speculationrules';"
        " s.textContent = JSON.stringify({prefetch: [{source: 'list', urls: [" +
        json(address).dump() +
        "], eagerness: 'immediate'}]}); document.head.append(s); return 'done'; })()");
    settle();
    const std::string path = address.substr(address.find('/', address.find("//") + 2));
    return std::ranges::count(server_->requested_paths(), path) > 0;
  }

  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kContractWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // What the browser still has on its way (a second report of a navigation or of a close) has
  // reached the loop after a moment, and has been handled once the loop has come round.
  void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    on_loop([] { return 0; });
  }

 protected:
  void SetUp() override {
    server_ = std::make_unique<test_support::LocalHttpServer>(served_pages());
    untrusted_ = std::make_unique<test_support::UntrustedTlsServer>(certificates_.path());
    ASSERT_EQ(untrusted_->failure(), "");
    loop_thread_ = std::thread([this] { loop_.run(); });
    HostSettings settings;
    settings.headless = true;
    settings.user_data_folder = profile_.path();
    host_ = std::make_unique<ChromiumHost>(loop_, settings);
  }

  void TearDown() override {
    on_loop([&] {
      host_->shutdown();
      return 0;
    });
    loop_.quit(0);
    if (loop_thread_.joinable()) loop_thread_.join();
    host_.reset();
  }

 private:
  template <typename F>
  auto on_loop(F f) -> decltype(f()) {
    std::promise<decltype(f())> done;
    auto future = done.get_future();
    loop_.post([&] { done.set_value(f()); });
    EXPECT_EQ(future.wait_for(kContractWait), std::future_status::ready);
    return future.get();
  }

  json eval(const std::string& expression) {
    auto reply = ChromiumTestPeer::evaluate_for_result(*webview_, expression);
    if (reply.wait_for(kContractWait) != std::future_status::ready) return json("timed out");
    auto got = reply.get();
    if (got.error) return json("error: " + *got.error);
    if (got.result.contains("exceptionDetails")) return json("exception");
    return got.result.value("result", json::object()).value("value", json());
  }

  test_support::TempFolder profile_;
  test_support::TempFolder certificates_;
  std::unique_ptr<test_support::LocalHttpServer> server_;
  std::unique_ptr<test_support::UntrustedTlsServer> untrusted_;
  linux_platform::PollLoop loop_;
  std::thread loop_thread_;
  std::unique_ptr<ChromiumHost> host_;
  std::shared_ptr<ChromiumWebview> webview_;
};

}  // namespace
}  // namespace dornavik::shell::chromium

namespace dornavik::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Chromium, HostContract,
                               ::testing::Types<shell::chromium::ChromiumDriver>);
}  // namespace dornavik::contract
