#include "shell/linux/named_thread.hpp"

#include <pthread.h>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace dornavik::shell::linux_platform {
namespace {

struct Seen {
  bool ran = false;
  bool other_thread = false;
  std::string name;
  std::size_t stack = 0;
};

Seen observe(std::string_view name, std::size_t stack) {
  Seen seen;
  const pthread_t caller = pthread_self();
  auto result = run_on_named_thread(name, stack, [&] {
    seen.ran = true;
    seen.other_thread = pthread_equal(caller, pthread_self()) == 0;
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen.name = buffer;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &seen.stack);
      pthread_attr_destroy(&attr);
    }
  });
  EXPECT_TRUE(result.has_value()) << result.error();
  return seen;
}

struct NameCase {
  std::string_view given;
  std::string_view kept;  // Linux keeps 15 bytes of a thread name
};

const NameCase kNames[] = {
    {"generated velqo context creation", "generated velqo"},
    {"short", "short"},
    {"exactly15bytes!", "exactly15bytes!"},
};

TEST(RunOnNamedThread, RunsTheWorkOnItsOwnNamedThreadAndWaits) {
  constexpr std::size_t kStack = std::size_t{8} * 1024 * 1024;
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.given);
    const Seen seen = observe(c.given, kStack);
    EXPECT_TRUE(seen.ran) << c.given;
    EXPECT_TRUE(seen.other_thread) << c.given;
    EXPECT_EQ(seen.name, c.kept);
    EXPECT_GE(seen.stack, kStack) << c.given;
  }
}

TEST(RunOnNamedThread, ReportsTheSystemErrorAndRunsNothingWhenTheThreadCannotStart) {
  bool ran = false;
  // Below the smallest stack the system accepts.
  auto result = run_on_named_thread("tiny", 1, [&ran] { ran = true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace dornavik::shell::linux_platform
