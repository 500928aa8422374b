#include "shell/win32/named_thread.hpp"

#include <windows.h>

#include <exception>
#include <utility>

#include "shell/win32/owned.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/thread_name.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {

namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> work;
};

// Windows 10 1607 and later; older systems keep threads unnamed.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

SetThreadDescriptionFn find_set_thread_description() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
}

DWORD WINAPI thread_main(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  name_this_thread(start->name);
  start->work();
  return 0;
}

}  // namespace

void name_this_thread(std::wstring_view name) {
  static const SetThreadDescriptionFn set_description = find_set_thread_description();
  if (set_description == nullptr) return;
  const std::wstring text(name);
  static_cast<void>(set_description(GetCurrentThread(), text.c_str()));
}

std::expected<void, std::string> run_on_named_thread(std::string_view name, std::size_t stack_size,
                                                     std::function<void()> work) {
  ThreadStart start{to_wide(name), std::move(work)};
  // The size is the stack's reservation: the system refuses the thread when it cannot reserve
  // that much address space, rather than starting it with a smaller stack.
  OwnedHandle thread(CreateThread(nullptr, stack_size, thread_main, &start,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) {
    return std::unexpected(describe_error(GetLastError()));
  }
  if (WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0) {
    // `start` lives on this stack; leaving while the thread may still use it is not an option.
    std::terminate();
  }
  return {};
}

}  // namespace dornavik::shell::win32
