// The whole shell over a real headless Chromium: set-up, the page bridge, the end of the run,
// and start-up failures that must end in a report, never a hang.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/linux/chromium/browser_process.hpp"
#include "shell/linux/chromium/chromium_host.hpp"
#include "tests/shell/linux/chromium/chromium_test_peer.hpp"
#include "tests/shell/test_support.hpp"

namespace dornavik::shell {
namespace {

using nlohmann::json;
using test_support::TempFolder;

// The page has no script of its own, so the bridge object the test later finds on its window was
// put there by the shell.
const std::map<std::string, test_support::LocalHttpServer::Page> kPages = {
    {"/app.html", {"text/html", "<!doctype html><p>app</p>"}},
};

config::AppContext context() {
  auto built = config::build_context(std::nullopt);
  EXPECT_TRUE(built.has_value());
  return std::move(*built);
}

// Builds an application whose set-up step opens `start` in a window labelled "main".
App build_app(std::string start) {
  Assembly assembly;
  // Brings in the plugin whose open_url command the page calls in the test below.
  EXPECT_TRUE(assembly.add_plugin(std::make_unique<OpenerPlugin>()));
  // The step is kept and run after this call, so it holds its own copy of the address. The address
  // must be a complete URL, because the parsed result is used directly.
  assembly.set_setup([start](AppHandle app) -> std::expected<void, Error> {
    auto settings = test_support::window_settings("main", std::string(url::parse(start)->href()));
    settings.title = "Dornavik";
    settings.width = 1200;
    settings.height = 820;
    settings.min_size = std::pair(380.0, 600.0);
    return WindowBuilder(app, std::move(settings)).build();
  });
  auto app = std::move(assembly).build(make_platform(), context());
  EXPECT_TRUE(app) << (app ? "" : app.error().message);
  return std::move(*app);
}

// Blocks the calling thread for up to 60 seconds. Failures come back as text, "timed out" or
// "error: ...", so a comparison with the expected value fails and prints the cause. An answer
// without a value gives null.
json evaluate(chromium::ChromiumWebview& webview, const std::string& expression) {
  auto reply = chromium::ChromiumTestPeer::evaluate_for_result(webview, expression);
  if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "timed out";
  auto got = reply.get();
  if (got.error) return "error: " + *got.error;
  return got.result.value("result", json::object()).value("value", json());
}

enum class Ending { window_closed, browser_killed };

class ChromiumApp : public ::testing::TestWithParam<Ending> {
 protected:
  // The environment belongs to the whole test process. The StartFailure tests do not set this
  // variable themselves, so a value left here would reach them.
  void TearDown() override { ::unsetenv("WEBVIEW2_USER_DATA_FOLDER"); }
  // Runs before the test body builds its application, so the shell and the browser it starts see
  // these values.
  void SetUp() override {
    ::setenv("WEBVIEW2_HEADLESS", "1", 1);
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // The platform's profile folder wins; the application's own is still made.
    ::setenv("WEBVIEW2_USER_DATA_FOLDER", (data_.path() / "override").c_str(), 1);
    ::unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  }
  // A member and not a local of the test, so the folder outlives the application that the test
  // body builds and destroys.
  TempFolder data_;
};

// The application runs on the test's thread while a second thread plays the user. The driver's
// last act, closing the window or killing the browser, is what lets the run return.
TEST_P(ChromiumApp, ThePageReachesTheDispatcherAndTheEndOfTheBrowserEndsTheRunWithZero) {
  test_support::LocalHttpServer server(kPages);
  App app = build_app(server.origin() + "/app.html");
  AppHandle handle = app.handle();
  // Written by the driver and read after it is joined, so it needs no lock.
  json refusal;
  std::thread driver([&] {
    // Waits for the window, asks through the page bridge, then ends the browser's side.
    std::shared_ptr<chromium::ChromiumWebview> webview;
    // 1200 tries with 50 ms between them give the window about a minute to appear.
    for (int i = 0; i < 1200 && !webview; ++i) {
      if (auto window = handle.windows().find("main")) {
        webview = std::dynamic_pointer_cast<chromium::ChromiumWebview>(window->webview());
      }
      if (!webview) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Ends the run with a code the test does not expect, so a missing window is a failure and not
    // a hang.
    if (!webview) return handle.exit(99);
    // The window can be found before its page has the bridge. The "?." makes the expression yield
    // "undefined" until then instead of throwing. Should the tries run out, the call below returns
    // an error text and the check on the refusal fails.
    for (int i = 0; i < 1200; ++i) {
      if (evaluate(*webview, "typeof window.__VELQO_INTERNALS__?.invoke") == "function") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Both outcomes of the promise are turned into a value, so a rejection arrives as its own
    // message and an unexpected success as "resolved".
    refusal = evaluate(*webview,
                       "window.__VELQO_INTERNALS__.invoke('plugin:opener|open_url', {url: "
                       "'https://example.com/'}).then(() => 'resolved', (e) => e)");
    if (GetParam() == Ending::window_closed) {
      webview->close();
    } else {
      // SIGKILL cannot be caught, so the browser gets no chance to say goodbye: the shell has to
      // notice the loss by itself.
      auto& host = dynamic_cast<chromium::ChromiumHost&>(*handle.state().host);
      ::kill(chromium::ChromiumTestPeer::browser_pid(host), SIGKILL);
    }
  });
  int code = std::move(app).run_return();
  driver.join();
  // Losing the browser counts as an ordinary end, so both endings give zero.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(refusal, "Command plugin:opener|open_url not allowed by ACL");
  auto own = data_.path() / "app.dornavik.masaustu";
  EXPECT_TRUE(std::filesystem::is_directory(own));
  // The folder is made but stays empty, because the browser put its profile, with "Default" in it,
  // under the override.
  EXPECT_TRUE(std::filesystem::is_empty(own));
  EXPECT_TRUE(std::filesystem::is_directory(data_.path() / "override" / "Default"));
  EXPECT_EQ(handle.windows().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, ChromiumApp,
                         ::testing::Values(Ending::window_closed, Ending::browser_killed),
                         [](const auto& test_case) {
                           return test_case.param == Ending::window_closed ? "window_closed"
                                                                           : "browser_killed";
                         });

struct StartFailureCase {
  const char* name;
  const char* browser_script;  // what stands in for the browser; null: no browser at all
  const char* report;          // the whole line of standard error
};

class StartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailure, EndsInAFailFastReportNotAHang) {
  const auto& c = GetParam();
  TempFolder folder;
  if (c.browser_script)
    test_support::write_file(folder.path() / "chromium", c.browser_script, true);
  // Running in a child keeps both the changed environment and the fail-fast exit away from the
  // test process.
  auto end = test_support::run_in_child([&] {
    ::setenv("WEBVIEW2_HEADLESS", "1", 1);
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.path().c_str(), 1);
    build_app("https://dornavik.example/app.html").run();
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, kFailFastExitCode);
  // Compares all of standard error, so one extra or missing line fails the test.
  EXPECT_EQ(end.error_output, c.report);
  // Without a browser, the runtime check comes first and no profile folder is made.
  if (!c.browser_script) {
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data"));
  }
}

// The last script waits for one byte from the shell on descriptor 3, then answers on descriptor 4
// with text ended by a zero byte, which marks the end of a message. The nonsense is reported and
// skipped; what fails the start, there as in "dies_at_once", is the connection closing when the
// script exits.
INSTANTIATE_TEST_SUITE_P(
    Browsers, StartFailure,
    ::testing::Values(
        StartFailureCase{"missing", nullptr,
                         "dornavik: no Chromium browser found (chromium or chromium-browser, in "
                         "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when set, else on PATH)\n"
                         "Failed to setup app: error encountered during setup hook: Could not find "
                         "the webview runtime, make sure it is installed\n"},
        StartFailureCase{
            "dies_at_once", "#!/bin/sh\nexit 3\n",
            "Failed to setup app: error encountered during setup hook: the browser did "
            "not start: the browser closed the connection\n"},
        StartFailureCase{
            "dies_after_talking_nonsense",
            "#!/bin/sh\nhead -c 1 <&3 >/dev/null\nprintf 'nonsense\\000' >&4\nexit 0\n",
            "dornavik devtools: ignored a message that is not a JSON object: nonsense\n"
            "Failed to setup app: error encountered during setup hook: the browser did "
            "not start: the browser closed the connection\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace dornavik::shell
