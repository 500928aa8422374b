#include "tests/shell/win32/child_process.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "shell/win32/owned.hpp"
#include "shell/win32/webview2/webview2_loader.hpp"

namespace dornavik::shell::win32::testing {

std::filesystem::path test_folder() {
  return webview2::executable_folder();
}

ChildResult run_child(const std::filesystem::path& program, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return ChildResult{~0u, "no pipe"};
  OwnedHandle reader(read_end);
  OwnedHandle writer(write_end);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writer.get();
  startup.hStdError = writer.get();
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return ChildResult{~0u, "not started"};
  }
  OwnedHandle child(process.hProcess);
  OwnedHandle child_thread(process.hThread);
  // The child holds its own copy now; ours must go for the pipe to end with the child.
  writer.reset();

  ChildResult result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.error_output.append(buffer, got);
  }
  WaitForSingleObject(child.get(), INFINITE);
  GetExitCodeProcess(child.get(), &result.exit_code);
  return result;
}

TemporaryFolder::TemporaryFolder() {
  static std::atomic<unsigned> counter{0};
  path_ =
      std::filesystem::temp_directory_path() /
      ("dornavik-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace dornavik::shell::win32::testing
