// The host contract over the WebView2 host and the fake runtime. The fake runs no page: what a
// page or its user does is the event the runtime raises for it, and what the page would see is
// what the host gave the runtime (a navigation it let go commits, the response of a request, the
// script it asked the runtime to run).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host_fixture.hpp"
#include "shell/win32/wide_text.hpp"
#include "tests/shell/contract/host_contract_cases.hpp"

namespace dornavik::shell::webview2 {
namespace {

using contract::Click;
using shell::win32::to_utf8;
using shell::win32::to_wide;

constexpr std::string_view kSite = "https://dornavik.example";
constexpr std::string_view kOtherSite = "https://elsewhere.example";
constexpr std::string_view kUntrustedSite = "https://untrusted.example";

class Webview2Driver : public test::Webview2HostTest {
 public:
  std::string site(std::string_view path) const { return std::string(kSite) + std::string(path); }
  std::string other_site(std::string_view path) const {
    return std::string(kOtherSite) + std::string(path);
  }

  std::shared_ptr<shell::Window> open(shell::WindowSettings settings,
                                      shell::WebviewHandlers handlers) {
    start_address_ = settings.start_address;
    shown_ = settings.start_address;
    auto made = create(std::move(handlers), std::move(settings));
    if (made && record_->navigations != std::vector<std::string>{start_address_}) {
      ADD_FAILURE() << "the host did not load its start address";
      return nullptr;
    }
    return made;
  }

  // A navigation the host lets go commits: the runtime's page is then that address, unless its
  // server's certificate is not trusted and the host does not let it through.
  void page_navigates(const std::string& address) {
    const bool went = !fake::navigate(*record_, to_wide(address), false).cancelled;
    loop_.drain();
    if (!went) return;
    if (!address.starts_with(kUntrustedSite)) {
      shown_ = address;
      return;
    }
    auto outcome = fake::meet_untrusted_certificate(*record_, to_wide(address), true);
    loop_.drain();
    if (outcome.loaded) shown_ = address;
    // The runtime's error page takes the window, with its link on to the page.
    if (outcome.interstitial) {
      interstitial_ = true;
      shown_ = "about:neterror";
    }
  }
  std::string document() const { return shown_; }

  void page_opens_window(const std::string& address, bool gesture) {
    ask_for_window(address, gesture);
  }
  // WebView2 raises each of these clicks as one new-window request the user started.
  void user_clicks_link(const std::string& address, Click) { ask_for_window(address, true); }
  bool only_the_window_is_open() const { return !window_opened_; }

  contract::FetchSeen page_fetches(const std::string& address,
                                   const std::vector<contract::Header>& headers,
                                   std::string_view body) {
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    for (const auto& [name, value] : headers) wide.emplace_back(to_wide(name), to_wide(value));
    auto fetch = fake::fetch_from_page(*record_, to_wide(kSite), L"POST", to_wide(address), wide,
                                       std::string(body));
    until([&] { return fetch.advance() != fake::PageFetch::State::waiting; });
    contract::FetchSeen seen;
    if (fetch.state() != fake::PageFetch::State::resolved) return seen;
    seen.answered = true;
    seen.status = fetch.status;
    for (const auto& [name, value] : fetch.readable) {
      if (name == L"Velqo-Response") seen.velqo_response = to_utf8(value);
    }
    if (auto response = fetch.request->response()) seen.body = response->body;
    return seen;
  }

  void page_posts(std::string_view text) {
    fake::post_message(*record_, to_wide(shown_), to_wide(text));
    loop_.drain();
  }

  // The script reached the runtime to run in the page, on the web view's own thread.
  bool page_ran(std::string_view script, std::string_view) {
    return until([&] {
      return std::ranges::any_of(record_->executed, [&](const fake::ScriptRun& run) {
        return run.script == script && run.thread == GetCurrentThreadId();
      });
    });
  }

  // The runtime holds every script of the window before its first navigation, and the host
  // navigated only once all were in place.
  bool scripts_ran_before_the_page(const shell::WindowSettings& settings, std::string_view) {
    for (const auto& script : settings.scripts) {
      bool added = std::ranges::any_of(record_->scripts, [&](const std::string& added_script) {
        return added_script.find(script) != std::string::npos;
      });
      if (!added) return false;
    }
    return record_->scripts_waiting == 0 && record_->pages_without_scripts.empty() &&
           record_->navigations == std::vector<std::string>{start_address_};
  }

  bool page_launches_scheme(const std::string& address, bool user) {
    auto went = fake::navigate_to_scheme(*record_, to_wide(address), user);
    loop_.drain();
    return went.launched;
  }

  // A site whose server answers with a certificate the runtime does not trust.
  std::string untrusted_site(std::string_view path) const {
    return std::string(kUntrustedSite) + std::string(path);
  }
  bool engine_offers_way_through() const { return interstitial_; }
  // A speculative document load is a document request carrying Sec-Purpose: prefetch.
  bool engine_prefetches(const std::string& address) {
    auto request =
        fake::request_resource(*record_, L"GET", to_wide(address), {{L"Sec-Purpose", L"prefetch"}},
                               "", {.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT});
    loop_.drain();
    return !request.response() && !request.deferred();
  }

  // The runtime answers through the thread's messages, which the loop here dispatches.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + contract::kContractWait;
    for (loop_.drain(); !done(); loop_.drain()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void settle() {
    fake::run_queued();
    loop_.drain();
  }

 private:
  // A request the host leaves unhandled with no window of its own opens the runtime's pop-up.
  void ask_for_window(const std::string& address, bool user) {
    auto outcome = fake::request_new_window(*record_, to_wide(address), user);
    if (!outcome.handled || outcome.window_given) window_opened_ = true;
    loop_.drain();
  }

  std::string start_address_;
  std::string shown_;
  bool window_opened_ = false;
  bool interstitial_ = false;
};

}  // namespace
}  // namespace dornavik::shell::webview2

namespace dornavik::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Webview2, HostContract,
                               ::testing::Types<dornavik::shell::webview2::Webview2Driver>);
}  // namespace dornavik::contract
