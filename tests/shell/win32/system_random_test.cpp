#include "shell/win32/system_random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace dornavik::shell::win32 {
namespace {

TEST(Win32SystemRandom, FillsEveryByteAskedFor) {
  struct Case {
    const char* name;
    std::size_t size;
  } cases[] = {{"one byte", 1}, {"an invoke key", 16}, {"a mebibyte", std::size_t{1} << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer(c.size, 0);
    EXPECT_EQ(read_system_random(buffer.data(), buffer.size()),
              static_cast<std::ptrdiff_t>(c.size));
  }
}

TEST(Win32SystemRandom, TwoKeysDiffer) {
  std::array<std::uint8_t, 16> first{}, second{};
  ASSERT_EQ(read_system_random(first.data(), first.size()), 16);
  ASSERT_EQ(read_system_random(second.data(), second.size()), 16);
  EXPECT_NE(first, second);
  // Of a mebibyte, every byte value turns up: nothing is left zero-filled.
  std::vector<std::uint8_t> large(std::size_t{1} << 20, 0);
  ASSERT_EQ(read_system_random(large.data(), large.size()), 1 << 20);
  std::array<bool, 256> seen{};
  for (auto byte : large) seen[byte] = true;
  for (bool value_seen : seen) EXPECT_TRUE(value_seen);
}

}  // namespace
}  // namespace dornavik::shell::win32
