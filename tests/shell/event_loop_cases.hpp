// What every event loop the shell runs on must do, whichever the platform's: instantiated for
// each loop with INSTANTIATE_TYPED_TEST_SUITE_P(Name, EventLoopCases, LoopType).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace dornavik::shell::test_support {

template <typename Loop>
class EventLoopCases : public ::testing::Test {};

TYPED_TEST_SUITE_P(EventLoopCases);

// The loop runs on the thread that made it, as the application's does: a platform's loop may
// belong to its thread (a Win32 message queue does).
TYPED_TEST_P(EventLoopCases, TasksFromManyThreadsRunOnceEachAndInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kTasksPerThread = 2500;
  TypeParam loop;
  // Touched only by tasks, which all run on the loop thread.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread::id> ran_on;
  int remaining = kThreads * kTasksPerThread;

  // Started from inside the loop: the last poster task quits the loop and drops whatever comes
  // after it, so nothing may be posted from here once the posters run.
  std::vector<std::thread> posters;
  loop.post([&] {
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kTasksPerThread; ++i) {
          loop.post([&, t, i] {
            seen[static_cast<std::size_t>(t)].push_back(i);
            ran_on.push_back(std::this_thread::get_id());
            if (--remaining == 0) loop.quit(0);
          });
        }
      });
    }
  });
  const int code = loop.run();
  for (auto& poster : posters) poster.join();

  EXPECT_EQ(code, 0);
  for (int t = 0; t < kThreads; ++t) {
    const auto& got = seen[static_cast<std::size_t>(t)];
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kTasksPerThread)) << "thread " << t;
    for (int i = 0; i < kTasksPerThread; ++i) {
      ASSERT_EQ(got[static_cast<std::size_t>(i)], i) << "thread " << t << " out of order";
    }
  }
  for (const auto& id : ran_on) ASSERT_EQ(id, std::this_thread::get_id());
}

TYPED_TEST_P(EventLoopCases, QuitEndsTheLoopWithTheFirstCodeAndDropsLaterTasks) {
  TypeParam loop;
  bool after_quit_ran = false;
  loop.post([&] {
    loop.quit(3);
    loop.quit(5);
    loop.post([&] { after_quit_ran = true; });
  });
  EXPECT_EQ(loop.run(), 3);
  EXPECT_FALSE(after_quit_ran);
  // The loop has ended: what is posted now never runs.
  loop.post([&] { after_quit_ran = true; });
  EXPECT_FALSE(after_quit_ran);
}

TYPED_TEST_P(EventLoopCases, RunsTasksPostedElsewhereOnTheThreadThatRunsIt) {
  TypeParam loop;
  std::optional<std::thread::id> ran_on;
  std::thread poster([&] {
    loop.post([&] {
      ran_on = std::this_thread::get_id();
      loop.quit(0);
    });
  });
  loop.run();
  poster.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TYPED_TEST_P(EventLoopCases, QuitFromAnotherThreadEndsAnIdleLoop) {
  TypeParam loop;
  std::thread quitter([&] { loop.quit(3); });
  EXPECT_EQ(loop.run(), 3);
  quitter.join();
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopCases, TasksFromManyThreadsRunOnceEachAndInOrderPerThread,
                            QuitEndsTheLoopWithTheFirstCodeAndDropsLaterTasks,
                            RunsTasksPostedElsewhereOnTheThreadThatRunsIt,
                            QuitFromAnotherThreadEndsAnIdleLoop);

}  // namespace dornavik::shell::test_support
