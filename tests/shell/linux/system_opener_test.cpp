#include "shell/linux/system_opener.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "tests/shell/test_support.hpp"

namespace dornavik::shell::linux_platform {
namespace {

using test_support::TempFolder;

TEST(HandlerCommands, TheAddressIsOneArgumentOfItsOwn) {
  auto commands = handler_commands("https://example.com/a b;$(touch x)", std::nullopt);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0],
            (std::vector<std::string>{"xdg-open", "https://example.com/a b;$(touch x)"}));
  EXPECT_EQ(commands[1],
            (std::vector<std::string>{"gio", "open", "https://example.com/a b;$(touch x)"}));
  EXPECT_EQ(handler_commands("mailto:a@b.example", "thunderbird"),
            (std::vector<std::vector<std::string>>{{"thunderbird", "mailto:a@b.example"}}));
}

TEST(HandlerCommands, ARealDirectoryIsOpenedByItsAbsolutePathAndASymlinkAsGiven) {
  TempFolder temp;
  std::filesystem::create_directories(temp.path() / "folder");
  std::filesystem::create_directory_symlink(temp.path() / "folder", temp.path() / "link");
  std::error_code ignored;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  auto folder = handler_commands("./folder", std::nullopt);
  auto link = handler_commands("link", std::nullopt);
  std::filesystem::current_path(previous, ignored);
  EXPECT_EQ(folder[0][1], (temp.path() / "folder").string());
  EXPECT_EQ(link[0][1], "link");
}

// A stand-in for the desktop's handler: records its arguments, one per line, then waits until
// the test lets it go, so the test can see that opening did not wait for it.
class RecordingHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = temp_.path() / "record";
    gate_ = temp_.path() / "gate";
    ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
    test_support::write_file(temp_.path() / "bin" / "xdg-open",
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                 record_.string() + "'; done\necho $$ > '" + record_.string() +
                                 ".pid'\ncat '" + gate_.string() + "' > /dev/null\n",
                             true);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", ((temp_.path() / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // Lets the handler end.
  void release() {
    std::ofstream gate(gate_);
    gate << "go\n";
  }

  TempFolder temp_;
  std::filesystem::path record_, gate_;
  std::string saved_path_;
};

TEST_F(RecordingHandler, OpensWithoutAShellAndWithoutWaitingForTheHandler) {
  SystemOpener opener;
  std::string address = "https://example.com/?q=\"quoted\"&x=$(id)`id`;rm -rf /tmp/none";
  auto opened = opener.open(address, std::nullopt);
  ASSERT_TRUE(opened) << opened.error().message;
  // The handler is still running (it waits at the gate): the call did not wait for it.
  std::string pid_text;
  for (int i = 0; i < 600 && pid_text.empty(); ++i) {
    pid_text = test_support::read_file(record_.string() + ".pid");
    if (pid_text.empty()) ::usleep(50'000);
  }
  ASSERT_FALSE(pid_text.empty());
  pid_t handler = static_cast<pid_t>(std::stol(pid_text));
  EXPECT_EQ(::kill(handler, 0), 0);
  release();
  EXPECT_EQ(test_support::read_file(record_), address + "\n");
}

TEST_F(RecordingHandler, RefusesWhatTheHandlerWouldTakeForAnOption) {
  SystemOpener opener;
  auto opened = opener.open("--help", std::nullopt);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, EINVAL);
  EXPECT_TRUE(test_support::read_file(record_).empty());
}

TEST(SystemOpener, AMissingHandlerIsAnError) {
  TempFolder empty;
  const char* path = std::getenv("PATH");
  std::string saved = path ? path : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  auto opened = SystemOpener().open("https://example.com/", std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ENOENT);
}

}  // namespace
}  // namespace dornavik::shell::linux_platform
