#include "shell/win32/folders.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/shell/win32/child_process.hpp"

namespace dornavik::shell::win32 {
namespace {

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Win32Folders, TheLocalApplicationDataFolderExists) {
  auto folder = local_app_data_folder();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::path(folder->native()).is_absolute());
  EXPECT_TRUE(is_folder(folder->native()));
}

TEST(Win32Folders, TheProfileFolderIsMadeWithItsParentsThenReused) {
  testing::TemporaryFolder base;
  const auto profile = base.path() / "Local" / "Nested" / "app.dornavik.masaustu";
  auto made = prepare_folder(profile.wstring());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->native(), profile.wstring());
  EXPECT_TRUE(is_folder(profile));

  // Second start: the folder and what the runtime keeps in it are left as they are.
  std::ofstream(profile / "Cookies") << "kept";
  auto again = prepare_folder(profile.wstring());
  ASSERT_TRUE(again) << again.error().message;
  std::ifstream cookies(profile / "Cookies");
  std::string content;
  cookies >> content;
  EXPECT_EQ(content, "kept");
}

// The parents are found by walking the wide path's own separators.
TEST(Win32Folders, MissingParentsAreMadeWhateverTheSeparators) {
  struct Case {
    const char* name;
    std::wstring tail;
    const wchar_t* made;
  } cases[] = {
      {"a trailing separator", L"\\One\\Two\\", L"One\\Two"},
      {"forward slashes", L"/Three/Four", L"Three\\Four"},
      {"doubled separators", L"\\Five\\\\Six", L"Five\\Six"},
  };
  testing::TemporaryFolder base;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = prepare_folder(base.path().wstring() + c.tail);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_TRUE(is_folder(base.path() / c.made));
  }
}

TEST(Win32Folders, APlainFileInThePlaceOfTheProfileIsLeftAlone) {
  testing::TemporaryFolder base;
  ASSERT_TRUE(prepare_folder(base.path().wstring()));
  const auto profile = base.path() / "app.dornavik.masaustu";
  std::ofstream(profile) << "a file";
  auto used = prepare_folder(profile.wstring());
  ASSERT_TRUE(used) << used.error().message;
  EXPECT_EQ(used->native(), profile.wstring());
  EXPECT_FALSE(is_folder(profile));
  std::ifstream file(profile);
  std::string content;
  std::getline(file, content);
  EXPECT_EQ(content, "a file");
}

TEST(Win32Folders, AFileAmongTheParentsIsAnInputOutputError) {
  testing::TemporaryFolder base;
  ASSERT_TRUE(prepare_folder(base.path().wstring()));
  std::ofstream(base.path() / "Local") << "not a folder";
  auto made = prepare_folder((base.path() / "Local" / "app.dornavik.masaustu").wstring());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("io error: ")) << made.error().message;
}

}  // namespace
}  // namespace dornavik::shell::win32
