#include "shell/win32/message_loop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dornavik::shell::win32 {
namespace {

TEST(Win32EventLoop, RunsTasksFromOtherThreadsOnTheLoopThreadInTheOrderPosted) {
  auto loop = MessageLoop::create();
  ASSERT_TRUE(loop);
  std::vector<int> seen;
  bool all_on_loop_thread = true;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop->post([&, i] {
        all_on_loop_thread = all_on_loop_thread && loop->on_loop_thread();
        seen.push_back(i);
        if (i == 99) loop->quit(5);
      });
    }
  });
  EXPECT_EQ(loop->run(), 5);
  poster.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(all_on_loop_thread);
  EXPECT_FALSE(loop->on_loop_thread());
}

TEST(Win32EventLoop, FirstQuitDecidesTheCodeAndLaterTasksAreDropped) {
  auto loop = MessageLoop::create();
  ASSERT_TRUE(loop);
  bool ran_after_quit = false;
  loop->post([&] {
    loop->quit(0);
    loop->quit(9);
    loop->post([&] { ran_after_quit = true; });
  });
  EXPECT_EQ(loop->run(), 0);
  EXPECT_FALSE(ran_after_quit);
  loop->post([&] { ran_after_quit = true; });
  EXPECT_FALSE(ran_after_quit);
}

TEST(Win32EventLoop, QuitFromAnotherThreadEndsAnIdleLoop) {
  auto loop = MessageLoop::create();
  ASSERT_TRUE(loop);
  std::thread quitter([&] { loop->quit(3); });
  EXPECT_EQ(loop->run(), 3);
  quitter.join();
}

}  // namespace
}  // namespace dornavik::shell::win32
