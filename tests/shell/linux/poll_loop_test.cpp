#include "shell/linux/poll_loop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/shell/event_loop_cases.hpp"

namespace dornavik::shell::test_support {

INSTANTIATE_TYPED_TEST_SUITE_P(PollLoop, EventLoopCases, linux_platform::PollLoop);

}  // namespace dornavik::shell::test_support

namespace dornavik::shell::linux_platform {
namespace {

// A pipe whose read end the loop watches; both ends closed at the end.
class WatchedPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    read_end_ = ends[0];
    write_end_ = ends[1];
  }
  void TearDown() override {
    if (write_end_ >= 0) ::close(write_end_);
    ::close(read_end_);
  }
  void write_text(std::string_view text) {
    ASSERT_EQ(::write(write_end_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What has come, read without waiting.
  std::string read_text() {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(read_end_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  PollLoop loop_;
  int read_end_ = -1;
  int write_end_ = -1;
};

TEST_F(WatchedPipe, InputIsReadOnTheLoopThreadUntilTheReaderLetsGo) {
  std::string seen;
  std::thread::id read_on;
  int reads = 0;
  loop_.watch(read_end_, [&] {
    ++reads;
    read_on = std::this_thread::get_id();
    std::string text = read_text();
    seen += text;
    if (text.find('.') == std::string::npos) return true;
    // Input after the last answer is left where it is.
    loop_.post([&] {
      write_text("unread");
      // A look at the descriptors comes before this task: it would read "unread".
      loop_.post([&] { loop_.quit(0); });
    });
    return false;
  });
  std::thread writer([&] {
    write_text("one ");
    write_text("two.");
  });
  std::thread::id loop_id = std::this_thread::get_id();
  EXPECT_EQ(loop_.run(), 0);
  writer.join();
  EXPECT_EQ(seen, "one two.");
  EXPECT_EQ(read_on, loop_id);
  EXPECT_GE(reads, 1);
  EXPECT_EQ(read_text(), "unread");
}

TEST_F(WatchedPipe, AQueueThatNeverEmptiesDoesNotStarveTheDescriptors) {
  constexpr int kGiveUp = 1'000'000;
  int spins = 0;
  std::function<void()> spin = [&] {
    if (++spins == kGiveUp) {
      loop_.quit(1);
      return;
    }
    loop_.post(spin);
  };
  loop_.post(spin);
  loop_.watch(read_end_, [&] {
    loop_.quit(0);
    return false;
  });
  write_text("x");
  EXPECT_EQ(loop_.run(), 0) << "the descriptor was never looked at in " << spins << " tasks";
}

TEST_F(WatchedPipe, AClosedOtherEndIsReportedAsInput) {
  bool ended = false;
  loop_.watch(read_end_, [&] {
    char c;
    ended = ::read(read_end_, &c, 1) == 0;
    loop_.quit(0);
    return false;
  });
  ::close(write_end_);
  write_end_ = -1;
  loop_.run();
  EXPECT_TRUE(ended);
}

TEST(PollLoopReader, OnlyAnotherThreadRunningTheLoopReadsForTheCaller) {
  PollLoop loop;
  EXPECT_FALSE(loop.reads_elsewhere()) << "before the loop runs";
  std::atomic<bool> inside{true};
  std::atomic<bool> running{false};
  loop.post([&] {
    inside = loop.reads_elsewhere();
    running = true;
  });
  std::thread loop_thread([&] { loop.run(); });
  while (!running) std::this_thread::yield();
  EXPECT_FALSE(inside) << "on the loop thread";
  EXPECT_TRUE(loop.reads_elsewhere()) << "while another thread runs it";
  loop.quit(0);
  loop_thread.join();
  EXPECT_FALSE(loop.reads_elsewhere()) << "after it ended";
}

}  // namespace
}  // namespace dornavik::shell::linux_platform
