#include "shell/win32/named_thread.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/win32/owned.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {
namespace {

TEST(Win32NamedThread, RunsTheWorkOnANamedThreadWithTheStackAskedFor) {
  constexpr std::size_t kStack = std::size_t{8} * 1024 * 1024;
  const DWORD caller = GetCurrentThreadId();
  DWORD worker = 0;
  ULONG_PTR low = 0, high = 0;
  std::string name;
  auto ran = run_on_named_thread("generated velqo context creation", kStack, [&] {
    worker = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
    using GetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get_description = reinterpret_cast<GetDescriptionFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get_description == nullptr) return;
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(GetCurrentThread(), &description)) && description) {
      name = win32::to_utf8(description);
    }
    LocalFree(description);
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_NE(worker, 0u);
  EXPECT_NE(worker, caller);
  EXPECT_GE(high - low, kStack);
  EXPECT_EQ(name, "generated velqo context creation");
}

TEST(Win32NamedThread, AStackTheSystemCannotReserveIsAnErrorAndTheWorkDoesNotRun) {
  bool ran_work = false;
  auto ran = run_on_named_thread("too big", std::size_t{1} << 46, [&] { ran_work = true; });
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().find("os error"), std::string::npos) << ran.error();
  EXPECT_FALSE(ran_work);
}

}  // namespace
}  // namespace dornavik::shell::win32
