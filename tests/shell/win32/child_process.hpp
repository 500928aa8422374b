// Starting a program of the test suite and collecting what it wrote to standard error.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace dornavik::shell::win32::testing {

// The folder of the running test program, where the suite's other programs are built.
std::filesystem::path test_folder();

struct ChildResult {
  DWORD exit_code = 0;
  std::string error_output;
};

// Runs `program` with `arguments` (already quoted as one command line) and waits for it.
ChildResult run_child(const std::filesystem::path& program, const std::wstring& arguments);

// A folder under the system's temporary folder, new for each call, removed with its contents
// when the value goes away.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace dornavik::shell::win32::testing
