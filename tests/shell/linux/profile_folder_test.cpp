#include "shell/profile_folder.hpp"

#include <gtest/gtest.h>

#include <map>

#include "shell/linux/data_home.hpp"
#include "tests/shell/test_support.hpp"

namespace dornavik::shell {
namespace {

using test_support::TempFolder;

struct DataHomeCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::optional<std::string> expected;
};

class DataHome : public ::testing::TestWithParam<DataHomeCase> {};

TEST_P(DataHome, ChoosesTheBaseFolder) {
  const auto& c = GetParam();
  auto folder = linux_platform::data_home([&](const char* name) -> std::optional<std::string> {
    auto it = c.environment.find(name);
    if (it == c.environment.end()) return std::nullopt;
    return it->second;
  });
  if (c.expected) {
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), *c.expected);
  } else {
    // Without HOME the account's own home folder is used; it is always absolute.
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_EQ(folder->filename(), "share");
  }
}

INSTANTIATE_TEST_SUITE_P(Environment, DataHome,
                         ::testing::Values(
                             DataHomeCase{
                                 "xdg", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data"},
                             DataHomeCase{"relative_xdg_ignored",
                                          {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
                                          "/home/u/.local/share"},
                             DataHomeCase{"empty_xdg_ignored",
                                          {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
                                          "/home/u/.local/share"},
                             DataHomeCase{"home", {{"HOME", "/home/u"}}, "/home/u/.local/share"},
                             DataHomeCase{"no_home", {}, std::nullopt}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ProfileFolder, IsTheIdentifierUnderTheBaseFolder) {
  auto folder = application_data_folder(std::filesystem::path("/home/u/.local/share"),
                                        "app.dornavik.masaustu");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->string(), "/home/u/.local/share/app.dornavik.masaustu");
  EXPECT_FALSE(application_data_folder(std::nullopt, "app.dornavik.masaustu").has_value());
}

TEST(ProfileFolder, IsCreatedWithEveryMissingParent) {
  TempFolder temp;
  auto folder = temp.path() / "a" / "b" / "app.dornavik.masaustu";
  auto prepared = prepare_profile_folder(folder);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(*prepared, folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(ProfileFolder, AnExistingFolderIsUsedAsItIs) {
  TempFolder temp;
  auto folder = temp.path() / "app.dornavik.masaustu";
  test_support::write_file(folder / "Cookies", "kept");
  auto prepared = prepare_profile_folder(folder);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(test_support::read_file(folder / "Cookies"), "kept");
}

TEST(ProfileFolder, APlainFileInItsPlaceIsHandedOnUnchanged) {
  TempFolder temp;
  auto folder = temp.path() / "app.dornavik.masaustu";
  test_support::write_file(folder, "a file");
  auto prepared = prepare_profile_folder(folder);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(*prepared, folder);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder));
  EXPECT_EQ(test_support::read_file(folder), "a file");
}

TEST(ProfileFolder, ACreationFailureIsAnInputOutputError) {
  TempFolder temp;
  test_support::write_file(temp.path() / "blocker", "a file where a folder should be");
  auto prepared = prepare_profile_folder(temp.path() / "blocker" / "app.dornavik.masaustu");
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().message.starts_with("io error: ")) << prepared.error().message;
}

}  // namespace
}  // namespace dornavik::shell
