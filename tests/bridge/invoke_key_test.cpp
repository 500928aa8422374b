#include "bridge/invoke_key.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include "bridge/z85.hpp"

namespace dornavik::bridge {
namespace {

TEST(Z85, EncodesTheRfcTestVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, EncodesTheExtremeGroups) {
  const std::uint8_t zeros[] = {0, 0, 0, 0};
  const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zeros), "00000");
  // 2^32 - 1, the largest group: digits 82 23 54 12 0 in base 85.
  EXPECT_EQ(z85_encode(ones), "%nSc0");
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 15u}) {
    const std::vector<std::uint8_t> bytes(size, 0x41);
    EXPECT_FALSE(z85_encode(bytes)) << size;
  }
}

// A read function that replays a script of results, like getrandom(2) would give them.
struct ScriptedRead {
  struct Step {
    std::ptrdiff_t result;  // bytes to give, or -1
    int error;              // errno when result is -1
  };
  std::deque<Step> steps;
  std::size_t calls = 0;
  std::ptrdiff_t operator()(void* buffer, std::size_t size) {
    ++calls;
    const Step step = steps.front();
    steps.pop_front();
    if (step.result < 0) {
      errno = step.error;
      return -1;
    }
    const auto count = std::min(static_cast<std::size_t>(step.result), size);
    std::memset(buffer, 0xAB, count);
    return static_cast<std::ptrdiff_t>(count);
  }
};

TEST(InvokeKey, RetriesInterruptedAndShortReadsUntilEveryByteIsFilled) {
  auto read = std::make_shared<ScriptedRead>();
  read->steps = {{-1, EINTR}, {5, 0}, {-1, EINTR}, {3, 0}, {8, 0}};
  auto key = InvokeKey::generate([read](void* b, std::size_t n) { return (*read)(b, n); });
  ASSERT_TRUE(key);
  EXPECT_EQ(read->calls, 5u);
  std::array<std::uint8_t, 16> expected;
  expected.fill(0xAB);
  EXPECT_EQ(key->text(), InvokeKey::from_bytes(expected).text());
}

TEST(InvokeKey, ASourceFailureIsAnErrorValue) {
  struct Case {
    std::deque<ScriptedRead::Step> steps;
    int expected_error;
  };
  const Case cases[] = {
      {{{-1, ENOSYS}}, ENOSYS},
      {{{4, 0}, {-1, EAGAIN}}, EAGAIN},
      {{{0, 0}}, EIO},  // a source that gives nothing would spin for ever
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
    auto read = std::make_shared<ScriptedRead>();
    read->steps = c.steps;
    auto key = InvokeKey::generate([read](void* b, std::size_t n) { return (*read)(b, n); });
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().error_number, c.expected_error);
  }
}

TEST(InvokeKey, MatchesOnlyTheExactText) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  const InvokeKey key = InvokeKey::from_bytes(bytes);
  const std::string text(key.text());
  EXPECT_TRUE(key.matches(text));
  const std::string near_misses[] = {
      "",
      text.substr(0, 19),
      text + " ",
      " " + text,
      std::string(1, static_cast<char>(text[0] ^ 1)) + text.substr(1),
      text.substr(0, 19) + static_cast<char>(text[19] ^ 1),
      std::string(text.data(), 10) + std::string(1, '\0') + text.substr(11),
  };
  for (const auto& candidate : near_misses) EXPECT_FALSE(key.matches(candidate)) << candidate;
}

}  // namespace
}  // namespace dornavik::bridge
