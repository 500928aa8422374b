#include "shell/linux/system_random.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge/invoke_key.hpp"

namespace dornavik::shell::linux_platform {
namespace {

TEST(InvokeKey, SystemKeysAreTwentyZ85CharactersAndDiffer) {
  const std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto key = bridge::InvokeKey::generate(read_system_random);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->text().size(), bridge::InvokeKey::kTextLength);
    EXPECT_EQ(key->text().find_first_not_of(alphabet), std::string_view::npos);
    seen.insert(std::string(key->text()));
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace dornavik::shell::linux_platform
