// A web view while its set-up is under way: the top-level document's request is put to the rule
// on the thread doing the set-up, and its response waits for the set-up's end, then loads or is
// failed. Driven by the events a browser would send, against a fake browser end that records the
// commands the web view writes.
#include "shell/linux/chromium/chromium_webview.hpp"
#include "tests/support/shell_side.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dornavik::shell::chromium {
namespace {

using nlohmann::json;

constexpr const char* kTarget = "TOP";
constexpr const char* kSession = "S1";

// What the web view is told, in order.
enum class Step {
  begin,              // begin_start on the test's thread
  request,            // the top-level document's request pauses
  request_elsewhere,  // the same, read on another thread than the set-up's
  response,           // the top-level document's response pauses
  frame_response,     // a frame's document's response pauses
  end_prepared,       // end_start(true)
  end_failed,         // end_start(false)
  run_posted,         // the loop runs what was posted to it
};

// Where the navigation rule was asked.
enum class Asked { never, at_once, on_the_loop };

struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* address;
  // The commands written, each as "method requestId [interceptResponse|errorReason]".
  std::vector<std::string> expected;
  Asked asked;
};

class WebviewStart : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    int commands[2], events[2];
    ASSERT_EQ(::pipe2(commands, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(events, O_CLOEXEC), 0);
    browser_reads_ = commands[0];
    browser_writes_ = events[1];
    auto pipe = std::make_shared<DevtoolsPipe>(
        commands[1], events[0], [](Event) {}, [] {});
    WebviewHandlers handlers;
    handlers.ask = test_support::shell_side([this](std::string_view address) {
      asked_.push_back(running_posted_ ? Asked::on_the_loop : Asked::at_once);
      return address.find("denied") == std::string_view::npos;
    });
    webview_ = std::make_shared<ChromiumWebview>(
        "main", kTarget, pipe, std::move(handlers),
        [this](std::function<void()> task) { posted_.push_back(std::move(task)); });
    webview_->set_session(kSession);
  }

  void TearDown() override {
    // The pipe reads to the end of the browser's output as it goes.
    ::close(browser_writes_);
    webview_.reset();
    ::close(browser_reads_);
  }

  void pause(const std::string& request_id, const std::string& frame, bool at_response) {
    cdp::fetch::RequestPaused paused{.request_id = request_id,
                                     .url = GetParam().address,
                                     .method = "GET",
                                     .resource_type = "Document",
                                     .frame_id = frame,
                                     .at_response = at_response};
    webview_->handle_event(cdp::AnyEvent(paused), kSession);
  }

  void run(Step step) {
    switch (step) {
      case Step::begin:
        webview_->begin_start();
        break;
      case Step::request:
        pause("R1", kTarget, false);
        break;
      case Step::request_elsewhere:
        std::thread([&] { pause("R1", kTarget, false); }).join();
        break;
      case Step::response:
        pause("R1", kTarget, true);
        break;
      case Step::frame_response:
        pause("R2", "FRAME", true);
        break;
      case Step::end_prepared:
        webview_->end_start(true);
        break;
      case Step::end_failed:
        webview_->end_start(false);
        break;
      case Step::run_posted: {
        auto tasks = std::move(posted_);
        posted_.clear();
        running_posted_ = true;
        for (auto& task : tasks) task();
        running_posted_ = false;
        break;
      }
    }
  }

  // Every command written so far, as "method requestId [interceptResponse|errorReason]".
  std::vector<std::string> written() {
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = ::read(browser_reads_, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    std::vector<std::string> commands;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
      json command = json::parse(bytes.substr(start, end - start));
      const json& params = command["params"];
      std::string line =
          command["method"].get<std::string>() + " " + params.value("requestId", std::string());
      if (params.value("interceptResponse", false)) line += " interceptResponse";
      if (params.contains("errorReason")) line += " " + params["errorReason"].get<std::string>();
      EXPECT_EQ(command.value("sessionId", std::string()), kSession) << line;
      commands.push_back(line);
    }
    return commands;
  }

  int browser_reads_ = -1;
  int browser_writes_ = -1;
  std::shared_ptr<ChromiumWebview> webview_;
  std::vector<std::function<void()>> posted_;
  std::vector<Asked> asked_;
  bool running_posted_ = false;
};

TEST_P(WebviewStart, HoldsTheDocumentUntilTheSetUpEnds) {
  const Case& c = GetParam();
  for (Step step : c.steps) run(step);
  EXPECT_EQ(written(), c.expected);
  std::vector<Asked> asked;
  if (c.asked != Asked::never) asked.push_back(c.asked);
  EXPECT_EQ(asked_, asked);
}

using enum Step;
using enum Asked;

INSTANTIATE_TEST_SUITE_P(
    ChromiumWebview, WebviewStart,
    ::testing::Values(
        // The request leaves while the renderer starts; its response waits for the set-up.
        Case{"request_during_set_up_goes_out_with_its_response_held",
             {begin, request, response},
             "https://app.example/",
             {"Fetch.continueRequest R1 interceptResponse"},
             at_once},
        Case{"held_response_loads_once_the_set_up_is_done",
             {begin, request, response, end_prepared},
             "https://app.example/",
             {"Fetch.continueRequest R1 interceptResponse", "Fetch.continueResponse R1"},
             at_once},
        // A window that could not be made ready shows nothing of its document.
        Case{"held_response_is_failed_when_the_set_up_fails",
             {begin, request, response, end_failed},
             "https://app.example/",
             {"Fetch.continueRequest R1 interceptResponse", "Fetch.failRequest R1 Aborted"},
             at_once},
        Case{"response_after_the_set_up_loads_at_once",
             {begin, request, end_prepared, response},
             "https://app.example/",
             {"Fetch.continueRequest R1 interceptResponse", "Fetch.continueResponse R1"},
             at_once},
        Case{"refused_during_set_up_is_aborted_and_nothing_is_held",
             {begin, request, end_prepared},
             "https://app.example/denied",
             {"Fetch.failRequest R1 Aborted"},
             at_once},
        // The rule belongs to the loop's thread: read elsewhere, it is asked there, later.
        Case{"request_read_on_another_thread_waits_for_the_loop",
             {begin, request_elsewhere, end_prepared, run_posted},
             "https://app.example/",
             {"Fetch.continueRequest R1"},
             on_the_loop},
        Case{"after_the_set_up_the_rule_is_asked_on_the_loop_and_nothing_is_held",
             {request, run_posted},
             "https://app.example/",
             {"Fetch.continueRequest R1"},
             on_the_loop},
        // Only the top-level document waits; a frame has no set-up of its own to wait for.
        Case{"a_frame_response_is_never_held",
             {begin, frame_response},
             "https://app.example/",
             {"Fetch.continueResponse R2"},
             never}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace dornavik::shell::chromium
