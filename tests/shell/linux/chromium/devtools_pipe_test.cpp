#include "shell/linux/chromium/devtools_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/linux/poll_loop.hpp"

namespace dornavik::shell::chromium {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// The browser's end of the pipe, played by the test; the pipe is read on an event loop running on a
// thread of the test.
class FakeBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    int commands[2], events[2];
    ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(events, O_CLOEXEC), 0);
    browser_reads_ = commands[0];
    browser_writes_ = events[1];
    pipe_ = std::make_shared<DevtoolsPipe>(
        commands[1], events[0],
        [this](Event event) {
          std::lock_guard guard(lock_);
          handled_on_.push_back(std::this_thread::get_id());
          events_.push_back(std::move(event));
          changed_.notify_all();
        },
        [this] {
          std::lock_guard guard(lock_);
          closed_ = true;
          changed_.notify_all();
        });
    pipe_->read_on(loop_);
    loop_thread_ = std::thread([this] { loop_.run(); });
  }

  void TearDown() override {
    end_loop();
    if (browser_writes_ >= 0) ::close(browser_writes_);
    pipe_.reset();
    ::close(browser_reads_);
  }

  void end_loop() {
    loop_.quit(0);
    if (loop_thread_.joinable()) loop_thread_.join();
  }

  // What the client sent next, as JSON.
  json next_command() {
    std::string text;
    char c;
    while (::read(browser_reads_, &c, 1) == 1 && c != '\0') text.push_back(c);
    return json::parse(text);
  }

  void browser_sends(std::string_view text) {
    std::string framed(text);
    framed.push_back('\0');
    ASSERT_EQ(::write(browser_writes_, framed.data(), framed.size()),
              static_cast<ssize_t>(framed.size()));
  }

  Event wait_for_event() {
    std::unique_lock guard(lock_);
    EXPECT_TRUE(changed_.wait_for(guard, seconds(30), [&] { return !events_.empty(); }));
    Event event = events_.front();
    events_.erase(events_.begin());
    return event;
  }

  int browser_reads_ = -1;
  int browser_writes_ = -1;
  linux_platform::PollLoop loop_;
  std::thread loop_thread_;
  std::shared_ptr<DevtoolsPipe> pipe_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::thread::id> handled_on_;
  bool closed_ = false;
};

TEST_F(FakeBrowser, CommandsAreNulFramedJsonAndGetTheirReplies) {
  auto reply = pipe_->call("Target.getTargets", {{"a", 1}}, "S1");
  json sent = next_command();
  EXPECT_EQ(sent["method"], "Target.getTargets");
  EXPECT_EQ(sent["params"], json({{"a", 1}}));
  EXPECT_EQ(sent["sessionId"], "S1");
  browser_sends(json({{"id", sent["id"]}, {"result", {{"targetInfos", json::array()}}}}).dump());
  ASSERT_EQ(reply.wait_for(seconds(30)), std::future_status::ready);
  auto got = reply.get();
  EXPECT_FALSE(got.error.has_value());
  EXPECT_EQ(got.result["targetInfos"], json::array());
}

TEST_F(FakeBrowser, AProtocolErrorBecomesTheReplysError) {
  auto reply = pipe_->call("Page.navigate");
  json sent = next_command();
  EXPECT_FALSE(sent.contains("sessionId"));
  browser_sends(
      json({{"id", sent["id"]}, {"error", {{"code", -32000}, {"message", "nope"}}}}).dump());
  ASSERT_EQ(reply.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply.get().error, "nope");
}

TEST_F(FakeBrowser, EventsOfAnnouncedSessionsArriveInOrder) {
  browser_sends(R"({"method":"Target.attachedToTarget","params":{"sessionId":"S2"}})");
  browser_sends(R"({"method":"Page.frameNavigated","params":{"n":1},"sessionId":"S2"})");
  browser_sends(R"({"method":"Page.frameNavigated","params":{"n":2},"sessionId":"S2"})");
  EXPECT_EQ(wait_for_event().method, "Target.attachedToTarget");
  auto first = wait_for_event();
  EXPECT_EQ(first.session, "S2");
  EXPECT_EQ(first.params["n"], 1);
  EXPECT_EQ(wait_for_event().params["n"], 2);
}

TEST_F(FakeBrowser, BadInputIsReportedAndSurvived) {
  ::testing::internal::CaptureStderr();
  browser_sends("this is not JSON");
  browser_sends("[1, 2]");
  browser_sends(R"({"id": 987654, "result": {}})");
  browser_sends(R"({"method":"Page.loadEventFired","params":{},"sessionId":"NOBODY"})");
  browser_sends(R"({"neither": true})");
  // A reply to a real command still gets through afterwards.
  auto reply = pipe_->call("Browser.getVersion");
  json sent = next_command();
  browser_sends(json({{"id", sent["id"]}, {"result", {{"product", "Chrome"}}}}).dump());
  ASSERT_EQ(reply.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply.get().result["product"], "Chrome");
  std::string reported = ::testing::internal::GetCapturedStderr();
  for (const char* what : {"not a JSON object: this is not JSON", "not a JSON object: [1, 2]",
                           "unknown command", "unknown session", "neither a reply nor an event"}) {
    EXPECT_NE(reported.find(what), std::string::npos) << what << "\n" << reported;
  }
  std::lock_guard guard(lock_);
  EXPECT_TRUE(events_.empty());
}

TEST_F(FakeBrowser, ABrowserThatEndsFailsWhatIsPendingAndWhatComesAfter) {
  auto pending = pipe_->call("Browser.getVersion");
  next_command();
  ::close(browser_writes_);
  browser_writes_ = -1;
  ASSERT_EQ(pending.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(pending.get().error.has_value());
  {
    std::unique_lock guard(lock_);
    EXPECT_TRUE(changed_.wait_for(guard, seconds(30), [&] { return closed_; }));
  }
  auto later = pipe_->call("Browser.getVersion");
  ASSERT_EQ(later.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(later.get().error.has_value());
}

TEST_F(FakeBrowser, AMessageSplitAcrossReadsIsPutTogether) {
  auto reply = pipe_->call("Browser.getVersion");
  json sent = next_command();
  std::string text = json({{"id", sent["id"]}, {"result", {{"v", "x"}}}}).dump();
  auto half = text.size() / 2;
  ASSERT_EQ(::write(browser_writes_, text.data(), half), static_cast<ssize_t>(half));
  browser_sends(text.substr(half));
  ASSERT_EQ(reply.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply.get().result["v"], "x");
}

// Read on the loop, a message and the answer to it are handled on the loop's thread; a reply the
// loop thread waits for itself is read there, and one waited for once the loop has ended is read
// by the waiting thread.
using FakeBrowserOnALoop = FakeBrowser;

// Calls and waits for the reply for at most `limit`.
Reply call_and_wait(DevtoolsPipe& pipe, std::string_view method, std::chrono::milliseconds limit) {
  auto reply = pipe.call(method);
  return pipe.wait(reply, method, std::chrono::steady_clock::now() + limit);
}

TEST_F(FakeBrowserOnALoop, EventsAreHandledOnTheLoopThread) {
  browser_sends(R"({"method":"Page.loadEventFired","params":{}})");
  wait_for_event();
  std::lock_guard guard(lock_);
  ASSERT_EQ(handled_on_.size(), 1u);
  EXPECT_EQ(handled_on_[0], loop_thread_.get_id());
}

TEST_F(FakeBrowserOnALoop, AReplyWaitedForOnTheLoopThreadIsReadThere) {
  std::promise<Reply> got;
  loop_.post([&] { got.set_value(call_and_wait(*pipe_, "Browser.getVersion", seconds(30))); });
  json sent = next_command();
  // Sent while the loop's only task waits: nothing but that task can read it.
  browser_sends(R"({"method":"Page.loadEventFired","params":{}})");
  browser_sends(json({{"id", sent["id"]}, {"result", {{"product", "Chrome"}}}}).dump());
  auto reply = got.get_future();
  ASSERT_EQ(reply.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply.get().result["product"], "Chrome");
  EXPECT_EQ(wait_for_event().method, "Page.loadEventFired");
}

TEST_F(FakeBrowserOnALoop, OnceTheLoopHasEndedTheWaitingThreadReadsItself) {
  end_loop();
  auto reply = pipe_->call("Browser.getVersion");
  json sent = next_command();
  browser_sends(json({{"id", sent["id"]}, {"result", {{"product", "Chrome"}}}}).dump());
  Reply got =
      pipe_->wait(reply, "Browser.getVersion", std::chrono::steady_clock::now() + seconds(30));
  EXPECT_FALSE(got.error.has_value()) << *got.error;
  EXPECT_EQ(got.result["product"], "Chrome");
}

TEST_F(FakeBrowserOnALoop, AReplyThatDoesNotComeInTimeSaysWhichCommand) {
  Reply got = call_and_wait(*pipe_, "Browser.getVersion", std::chrono::milliseconds(50));
  EXPECT_EQ(got.error, "the browser did not answer Browser.getVersion in time");
}

}  // namespace
}  // namespace dornavik::shell::chromium
