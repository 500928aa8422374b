// What every host promises through the seam (shell/host.hpp), written once and run by each host
// over its own engine: Linux over a headless browser, Windows over the fake WebView2 runtime. A
// new host passes this suite by writing one driver, a test fixture that satisfies HostDriver,
// and instantiating the suite with it:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyEngine, HostContract, ::testing::Types<MyDriver>);
//
// A driver speaks in what a page and its user do (navigate, open a window, click a link, call
// the ipc address, post a message) and what can be seen of the page afterwards; the promises
// themselves are checked here, on what the seam's handlers were told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/protocol_endpoint.hpp"
#include "shell/host.hpp"
#include "tests/support/program_bridge.hpp"
#include "tests/support/shell_side.hpp"

namespace dornavik::contract {

// How the user asks for a link in a window of its own.
enum class Click {
  blank_link,  // a plain click on a link whose target is _blank
  ctrl,        // Ctrl and the left button, on a link with no target
  shift,       // Shift and the left button
  middle,      // the middle button
};

// A header of the page's request, as its script gives it.
using Header = std::pair<std::string, std::string>;

// What the page's script sees of a fetch it made.
struct FetchSeen {
  bool answered = false;  // false: the fetch was rejected (a network error to the page)
  int status = 0;
  std::optional<std::string> velqo_response;  // the header, where the answer lets the page read it
  std::string body;
};

// The pages of the window's own site that the suite loads; a driver of a real engine serves them
// under site(path). A fake runtime loads nothing and has no use for them.
inline const std::map<std::string, std::string>& pages() {
  static const std::map<std::string, std::string> kPages = {
      // Notes, when its own script runs, what the window's scripts had already set.
      {"/start.html",
       "<!doctype html><body><p>start</p><script>"
       "window.__contractPageSaw = typeof window.__contractEarly;</script></body>"},
      {"/kept.html", "<!doctype html><p>kept</p>"},
      {"/denied.html", "<!doctype html><p>denied</p>"},
      {"/popup.html", "<!doctype html><p>popup</p>"},
  };
  return kPages;
}

// Where a test waits for what a driver does; far longer than any host needs.
inline constexpr std::chrono::seconds kContractWait{60};

// The driver of one host: a GoogleTest fixture whose SetUp and TearDown start and end whatever
// the host runs on, with these members. "The page" is the top-level document of the one window
// open(); addresses come from site() and other_site().
template <typename D>
concept HostDriver = std::derived_from<D, ::testing::Test> &&
    requires(D& d, const D& c, shell::WindowSettings settings, shell::WebviewHandlers handlers,
             std::string address, std::string_view text, std::vector<Header> headers, Click click,
             bool gesture, std::function<bool()> done) {
  // The address of `path` on the window's own site, and on another site.
  { c.site(text) } -> std::same_as<std::string>;
  { c.other_site(text) } -> std::same_as<std::string>;
  // Makes the window through the host; returns once its start document has
  // loaded (for a fake runtime, once the host has asked for it). Null, with
  // the failure reported, if the host could not make it.
  { d.open(settings, handlers) } -> std::same_as<std::shared_ptr<shell::Window>>;
  // The page's script sends its top-level document to `address`.
  { d.page_navigates(address) } -> std::same_as<void>;
  // The address of the document the window shows.
  { d.document() } -> std::same_as<std::string>;
  // The page's script calls window.open(address), in the user's click or
  // on its own.
  { d.page_opens_window(address, gesture) } -> std::same_as<void>;
  // The user clicks a link to `address` on the page, the way `click` says.
  { d.user_clicks_link(address, click) } -> std::same_as<void>;
  // Whether the window is the only one the engine shows, once what the
  // page or user asked for has been settled.
  { d.only_the_window_is_open() } -> std::same_as<bool>;
  // The page's script fetches `address` with POST, these headers and body.
  { d.page_fetches(address, headers, text) } -> std::same_as<FetchSeen>;
  // The page's script posts `text` to the shell.
  { d.page_posts(text) } -> std::same_as<void>;
  // Whether the page has run `script`, which the shell handed its web view
  // (bridge::WebviewPort::evaluate_script); `sign`, a script expression,
  // is true in a page that has.
  { d.page_ran(text, text) } -> std::same_as<bool>;
  // Whether every script of `settings` ran in the start document before the
  // page's own (the page's `sign` says so where the page can be read).
  { d.scripts_ran_before_the_page(settings, text) } -> std::same_as<bool>;
  // The address of `path` on a site whose server's certificate the engine does not trust.
  { c.untrusted_site(text) } -> std::same_as<std::string>;
  // Whether the engine shows its own error page in the window with a way on
  // to the page whose certificate it did not trust.
  { d.engine_offers_way_through() } -> std::same_as<bool>;
  // The engine fetches the document at `address` ahead of the user, as a
  // page's speculation rules ask; whether its request reached the server.
  { d.engine_prefetches(address) } -> std::same_as<bool>;
  // Lets the host work until `done` holds or the wait runs out.
  { d.until(done) } -> std::same_as<bool>;
  // Lets the host finish what it has started, so that what did not happen
  // can be told from what has not happened yet.
  { d.settle() } -> std::same_as<void>;
};

// What the seam's handlers were told; handlers write from the loop thread, the test reads.
struct Told {
  struct NewWindow {
    std::string address;
    bool user_gesture = false;
  };
  struct Ipc {
    std::string method;
    std::string url;
  };
  std::mutex lock;
  std::vector<std::string> navigations;
  std::vector<NewWindow> new_windows;
  std::vector<Ipc> ipc;
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> certificate_errors;
  std::vector<std::string> speculative_loads;
  int closed = 0;
};

// Every way a page or its user asks for another window reaches the new-window rule with the
// address asked for and with whether the user asked; the rule denies, and no window opens.
struct NewWindowRow {
  const char* name;
  enum class By { script, click } by;
  bool gesture;  // by script: run in the user's click
  Click click;   // by click
  bool other_site;
  // A page's script acting on its own may be stopped by the engine's pop-up blocker before any
  // rule is asked; when it is asked, it hears that the user did not ask.
  bool may_be_blocked;
};

template <typename D>
class HostContract : public D {
  static_assert(HostDriver<D>);

 protected:
  // The window's record as the shell would give it, with one script of its own.
  shell::WindowSettings settings() const {
    shell::WindowSettings s;
    s.label = "main";
    s.title = "Dornavik";
    s.width = 1000;
    s.height = 700;
    s.start_address = this->site("/start.html");
    s.scripts = {std::string(kEarlyScript)};
    return s;
  }

  // The shell's side: the rule keeps the window's own site and denies every new window, the
  // shell's policy answers every other question; ipc
  // requests go to the program's own endpoint; a posted message is answered by script.
  shell::WebviewHandlers handlers() {
    shell::WebviewHandlers h;
    h.ipc_request = [this](std::shared_ptr<bridge::WebviewPort> caller, bridge::HttpRequest request,
                           shell::IpcReply reply) {
      change([&] { told_.ipc.push_back({request.method, request.url}); });
      endpoint_.handle(std::move(request), caller.get(), std::move(reply));
    };
    h.web_message = [this](std::shared_ptr<bridge::WebviewPort> caller, std::string text,
                           std::string document_url) {
      change([&] { told_.messages.emplace_back(text, document_url); });
      caller->evaluate_script(answer_script(text));
    };
    auto shell_side = test_support::shell_side(
        [this](std::string_view address) {
          change([&] { told_.navigations.emplace_back(address); });
          // Other schemes are the web view's, as the program's own rule leaves them.
          return !address.starts_with("http") || address.starts_with(this->site("/")) ||
                 address.starts_with(this->untrusted_site("/"));
        },
        [this](std::string_view address, const shell::WindowFeatures& features) {
          change([&] {
            told_.new_windows.push_back({std::string(address), features.user_gesture});
          });
          return shell::NewWindowAnswer::deny;
        });
    h.ask = [this, shell_side](const shell::Question& question) {
      change([&] {
        if (const auto* error = std::get_if<shell::question::CertificateError>(&question))
          told_.certificate_errors.emplace_back(error->address);
        if (const auto* load = std::get_if<shell::question::SpeculativeLoad>(&question))
          told_.speculative_loads.emplace_back(load->address);
      });
      return shell_side(question);
    };
    h.closed = [this] { change([&] { ++told_.closed; }); };
    return h;
  }

  void SetUp() override {
    D::SetUp();
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    window_ = this->open(settings(), handlers());
    ASSERT_NE(window_, nullptr);
  }
  // The driver ends the host with the window let go, as the shell lets go of its windows first.
  void TearDown() override {
    window_.reset();
    D::TearDown();
  }

  template <typename F>
  void change(F f) {
    std::lock_guard guard(told_.lock);
    f();
  }
  template <typename F>
  auto read(F f) {
    std::lock_guard guard(told_.lock);
    return f();
  }
  // Asks for a window the way `row` says, and checks what the rule heard and that none opened.
  void ask_for_window(const NewWindowRow& row);
  std::size_t times_asked_to_navigate(const std::string& address) {
    return read(
        [&] { return static_cast<std::size_t>(std::ranges::count(told_.navigations, address)); });
  }

  // The page's ipc call to a command, with the program's key or another.
  std::vector<Header> call_headers(std::string_view key) const {
    return {{"Content-Type", "application/json"},
            {"Velqo-Callback", "1"},
            {"Velqo-Error", "2"},
            {std::string(bridge::kInvokeKeyHeader), std::string(key)}};
  }

  static std::string answer_script(std::string_view text) {
    return "window.__contractAnswer = '" + std::string(text) + " answered';";
  }
  static std::string answer_sign(std::string_view text) {
    return "window.__contractAnswer === '" + std::string(text) + " answered'";
  }

  static constexpr std::string_view kEarlyScript = "window.__contractEarly = 'early';";

  Told told_;
  test_support::ProgramBridge program_;
  bridge::ProtocolEndpoint endpoint_{program_.dispatcher};
  std::shared_ptr<shell::Window> window_;
};

TYPED_TEST_SUITE_P(HostContract);

// The window's scripts are in place before the first document: the start page's own script
// already sees what they set.
TYPED_TEST_P(HostContract, ScriptsOfTheWindowRunBeforeThePagesOwn) {
  EXPECT_TRUE(
      this->scripts_ran_before_the_page(this->settings(), "window.__contractPageSaw === 'string'"));
}

// The rule hears of each top-level navigation once: one it keeps loads, one it refuses leaves the
// document where it is.
TYPED_TEST_P(HostContract, TheNavigationRuleKeepsOrCancelsAndHearsOfEachOnce) {
  const std::string start = this->site("/start.html");
  const std::string kept = this->site("/kept.html");
  const std::string refused = this->other_site("/denied.html");

  this->page_navigates(refused);
  ASSERT_TRUE(this->until([&] { return this->times_asked_to_navigate(refused) > 0; }));
  this->settle();
  EXPECT_EQ(this->document(), start);
  EXPECT_EQ(this->times_asked_to_navigate(refused), 1u);

  this->page_navigates(kept);
  EXPECT_TRUE(this->until([&] { return this->document() == kept; })) << this->document();
  this->settle();
  EXPECT_EQ(this->times_asked_to_navigate(kept), 1u);
}

inline constexpr NewWindowRow kNewWindowRows[] = {
    {"window.open in the user's click", NewWindowRow::By::script, true, Click::blank_link, false,
     false},
    {"window.open of the page's own", NewWindowRow::By::script, false, Click::blank_link, false,
     true},
    {"click on a target=_blank link", NewWindowRow::By::click, false, Click::blank_link, false,
     false},
    {"middle click on a link of the site", NewWindowRow::By::click, false, Click::middle, false,
     false},
};

// The user's modified click on a web link is the user's request for another window, as much as
// a link that asks for one: the rule hears it as the user's, and the shell hands it to the
// default browser. Both hosts must give this answer.
inline constexpr NewWindowRow kModifiedClickRows[] = {
    {"Ctrl-click on a link to another site", NewWindowRow::By::click, false, Click::ctrl, true,
     false},
    {"Shift-click on a link to another site", NewWindowRow::By::click, false, Click::shift, true,
     false},
};

template <typename D>
void HostContract<D>::ask_for_window(const NewWindowRow& row) {
  SCOPED_TRACE(row.name);
  const std::string address =
      row.other_site ? this->other_site("/popup.html") : this->site("/popup.html");
  const std::size_t before = read([&] { return told_.new_windows.size(); });
  const bool user = row.by == NewWindowRow::By::click || row.gesture;
  if (row.by == NewWindowRow::By::script) {
    this->page_opens_window(address, row.gesture);
  } else {
    this->user_clicks_link(address, row.click);
  }
  const auto asked = [&] { return read([&] { return told_.new_windows.size() > before; }); };
  if (!row.may_be_blocked) {
    EXPECT_TRUE(this->until(asked)) << "the rule was not asked";
  }
  this->settle();
  EXPECT_TRUE(this->only_the_window_is_open());
  EXPECT_EQ(this->document(), this->site("/start.html"));
  read([&] {
    const auto& seen = told_.new_windows;
    if (seen.size() == before) return;
    ASSERT_EQ(seen.size(), before + 1) << "asked once";
    EXPECT_EQ(seen.back().address, address);
    EXPECT_EQ(seen.back().user_gesture, user);
  });
}

TYPED_TEST_P(HostContract, EveryNewWindowReachesTheRuleAndNoneOpensWhenDenied) {
  for (const auto& row : kNewWindowRows) this->ask_for_window(row);
}

TYPED_TEST_P(HostContract, AModifiedClickOnALinkToAnotherSiteIsTheUsersRequestForAWindow) {
  for (const auto& row : kModifiedClickRows) this->ask_for_window(row);
}

// What a window was asked before does not change the answer: the same clicks, in a window whose
// page has already opened windows by script (in the user's click and on its own) and whose user
// has clicked a target=_blank link. A driver whose host does not hold to this yet says why in
// kModifiedClickAfterScriptOpensFallsShort, and the case is skipped there with that reason.
TYPED_TEST_P(HostContract, AModifiedClickIsTheUsersRequestAfterThePageHasOpenedWindows) {
  if constexpr (requires { TypeParam::kModifiedClickAfterScriptOpensFallsShort; }) {
    GTEST_SKIP() << TypeParam::kModifiedClickAfterScriptOpensFallsShort;
  } else {
    for (const auto& row : std::span(kNewWindowRows).first(3)) this->ask_for_window(row);
    for (const auto& row : kModifiedClickRows) this->ask_for_window(row);
  }
}

// The page's call reaches the program's endpoint; what the dispatcher answers (here a command
// the window's permissions do not allow) is what the page's script reads.
TYPED_TEST_P(HostContract, AnIpcCallIsAnsweredWithTheDispatchersRefusal) {
  const std::string address = std::string(bridge::kIpcAddress) + "plugin%3Aopener%7Copen_url";
  auto seen = this->page_fetches(address, this->call_headers(this->program_.key.text()), "{}");
  ASSERT_TRUE(seen.answered);
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.velqo_response, "error");
  EXPECT_EQ(seen.body, "\"Command plugin:opener|open_url not allowed by ACL\"");
}

// A call with another key is handed to the shell, which lets its reply go unanswered: the page's
// fetch fails and nothing answers it, nothing is left waiting.
TYPED_TEST_P(HostContract, AnIpcCallWithAnotherKeyFailsUnanswered) {
  const std::string address = std::string(bridge::kIpcAddress) + "plugin%3Aopener%7Copen_url";
  auto seen = this->page_fetches(address, this->call_headers("0123456789abcdef"), "{}");
  EXPECT_FALSE(seen.answered) << seen.status << " " << seen.body;
  this->read([&] {
    const bool posted = std::ranges::any_of(this->told_.ipc, [&](const auto& request) {
      return request.method == "POST" && request.url == address;
    });
    EXPECT_TRUE(posted) << "the call never reached the shell";
  });
}

// A message the page posts reaches the shell with its document's address; the shell's answer by
// script runs in the page.
TYPED_TEST_P(HostContract, APostedMessageIsHeardAndAnswered) {
  this->page_posts("ping");
  ASSERT_TRUE(
      this->until([&] { return this->read([&] { return !this->told_.messages.empty(); }); }));
  EXPECT_TRUE(this->page_ran(this->answer_script("ping"), this->answer_sign("ping")));
  this->read([&] {
    std::vector<std::pair<std::string, std::string>> expected = {
        {"ping", this->site("/start.html")}};
    EXPECT_EQ(this->told_.messages, expected);
  });
}

// An address of a scheme the engine would hand to the system's handler (through a prompt of its
// own, whatever the scheme) leaves only through the new-window rule, which hears it with the
// user's gesture; the engine hands nothing over itself. The driver's page_launches_scheme(address,
// gesture) sends the page's document to such an address, in the user's click or by a script on
// its own, and tells whether the engine handed it over itself. A driver whose engine cannot hold
// such an address has no such member and says why in kSystemSchemesCannotBeHeld instead; the
// case is skipped there with that reason.
TYPED_TEST_P(HostContract, AnAddressForTheSystemLeavesOnlyThroughTheNewWindowRule) {
  if constexpr (requires { TypeParam::kSystemSchemesCannotBeHeld; }) {
    GTEST_SKIP() << TypeParam::kSystemSchemesCannotBeHeld;
  } else {
    for (const bool user : {true, false}) {
      SCOPED_TRACE(user ? "in the user's click" : "by a script on its own");
      const std::string address = "mailto:someone@example.com";
      const std::size_t before = this->read([&] { return this->told_.new_windows.size(); });
      EXPECT_FALSE(this->page_launches_scheme(address, user));
      this->settle();
      this->read([&] {
        ASSERT_EQ(this->told_.new_windows.size(), before + 1);
        EXPECT_EQ(this->told_.new_windows.back().address, address);
        EXPECT_EQ(this->told_.new_windows.back().user_gesture, user);
      });
    }
  }
}

// A page whose server's certificate the engine does not trust is refused with no way through,
// even where the navigation rule keeps it: the shell is asked, the window keeps its page, and no
// error page offers the user a link on to it (a forged service page would get the page bridge).
TYPED_TEST_P(HostContract, AnUntrustedCertificateIsRefusedWithNoWayThrough) {
  const std::string start = this->site("/start.html");
  const std::string untrusted = this->untrusted_site("/");
  this->page_navigates(untrusted);
  // Settled either way: the shell was asked, or the engine showed a page of its own.
  EXPECT_TRUE(this->until([&] {
    return this->read([&] { return !this->told_.certificate_errors.empty(); }) ||
           this->document() != start;
  }));
  this->settle();
  EXPECT_EQ(this->document(), start);
  EXPECT_FALSE(this->engine_offers_way_through());
  this->read(
      [&] { EXPECT_EQ(this->told_.certificate_errors, std::vector<std::string>{untrusted}); });
}

// A document the engine would fetch ahead of the user never reaches the network, of the window's
// own site or another: every document the window shows is asked for as the user goes to it, and
// no rule hears of a mere hint (the navigation rule would hand what it refuses to the system).
TYPED_TEST_P(HostContract, ADocumentFetchedAheadOfTheUserNeverReachesTheNetwork) {
  for (const std::string& address :
       {this->site("/prefetched.html"), this->other_site("/prefetched-elsewhere.html")}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(this->engine_prefetches(address));
    EXPECT_EQ(this->times_asked_to_navigate(address), 0u);
  }
  this->read([&] { EXPECT_TRUE(this->told_.new_windows.empty()); });
}

// The shell's close() closes the window, and the host says so once.
TYPED_TEST_P(HostContract, ClosingTheWindowIsReportedOnce) {
  this->window_->close();
  ASSERT_TRUE(this->until([&] { return this->read([&] { return this->told_.closed > 0; }); }));
  this->settle();
  EXPECT_EQ(this->read([&] { return this->told_.closed; }), 1);
}

REGISTER_TYPED_TEST_SUITE_P(HostContract, ScriptsOfTheWindowRunBeforeThePagesOwn,
                            TheNavigationRuleKeepsOrCancelsAndHearsOfEachOnce,
                            EveryNewWindowReachesTheRuleAndNoneOpensWhenDenied,
                            AModifiedClickOnALinkToAnotherSiteIsTheUsersRequestForAWindow,
                            AModifiedClickIsTheUsersRequestAfterThePageHasOpenedWindows,
                            AnIpcCallIsAnsweredWithTheDispatchersRefusal,
                            AnIpcCallWithAnotherKeyFailsUnanswered,
                            APostedMessageIsHeardAndAnswered,
                            AnAddressForTheSystemLeavesOnlyThroughTheNewWindowRule,
                            AnUntrustedCertificateIsRefusedWithNoWayThrough,
                            ADocumentFetchedAheadOfTheUserNeverReachesTheNetwork,
                            ClosingTheWindowIsReportedOnce);

}  // namespace dornavik::contract
