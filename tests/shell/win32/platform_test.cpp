// The platform's window thread: what WebView2 and OLE require of it, made before any window.
#include "shell/win32/win32_platform.hpp"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "shell/host.hpp"
#include "tests/shell/win32/child_process.hpp"

namespace dornavik::shell::win32 {
namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

TEST(Win32Platform, MakesTheLoopThreadASingleThreadedApartmentNamedMain) {
  APTTYPE type{};
  HRESULT apartment = E_FAIL;
  std::wstring name;
  bool named = false;
  std::thread([&] {
    auto platform = make_platform();
    auto made = platform->make_loop_and_host();
    ASSERT_TRUE(made && made->loop);
    APTTYPEQUALIFIER qualifier{};
    apartment = CoGetApartmentType(&type, &qualifier);
    auto get_description = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (get_description && SUCCEEDED(get_description(GetCurrentThread(), &text)) && text) {
      named = true;
      name = text;
      LocalFree(text);
    }
    made->host.reset();
    made->loop.reset();
    OleUninitialize();
  }).join();
  ASSERT_EQ(apartment, S_OK);
  EXPECT_TRUE(type == APTTYPE_MAINSTA || type == APTTYPE_STA) << type;
  if (named) {
    EXPECT_EQ(name, L"main");
  }
}

// Restart Manager brings back only a registered program, and only as the flags allow: after an
// installer or a runtime update closed it, not after a crash, a hang or a reboot. Wine keeps no
// registration to read back, so the call itself is recorded.
struct RestartCall {
  int calls = 0;
  bool command_line_given = true;
  DWORD flags = 0;
};
RestartCall restart_call;
HRESULT WINAPI record_restart(PCWSTR command_line, DWORD flags) {
  ++restart_call.calls;
  restart_call.command_line_given = command_line != nullptr && *command_line != L'\0';
  restart_call.flags = flags;
  return S_OK;
}

TEST(Win32Platform, RegistersForARestartAfterAnUpdateOnlyAsItsLoopStarts) {
  restart_call = {};
  std::thread([] {
    PlatformParts parts;
    parts.register_restart = &record_restart;
    auto platform = make_win32_platform(std::move(parts));
    EXPECT_EQ(restart_call.calls, 0) << "registered before the program has a loop";
    auto made = platform->make_loop_and_host();
    ASSERT_TRUE(made && made->loop);
    made->host.reset();
    made->loop.reset();
    OleUninitialize();
  }).join();
  EXPECT_EQ(restart_call.calls, 1);
  EXPECT_FALSE(restart_call.command_line_given) << "the program reads no arguments";
  EXPECT_EQ(restart_call.flags,
            static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT));
}

// The rules hand addresses out from inside the web view's events, where WebView2 wants no
// modal window or nested loop: the platform's opener only queues the hand-out on the loop. Asked
// at once, the system would refuse a telephone address (the suite's Wine has no handler for it)
// and the opener would report that instead of success.
TEST(Win32Platform, ItsOpenerHandsOutOnlyFromTheLoop) {
  std::thread([] {
    auto platform = make_platform();
    auto made = platform->make_loop_and_host();
    ASSERT_TRUE(made && made->loop);
    auto opener = platform->make_opener();
    ASSERT_TRUE(opener);
    MSG waiting{};
    EXPECT_FALSE(PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE));
    auto opened = opener->open("tel:+905551112233", std::nullopt);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    EXPECT_TRUE(PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE)) << "nothing queued";
    made->host.reset();
    made->loop.reset();
    opener.reset();
    OleUninitialize();
  }).join();
}

TEST(Win32Platform, EndsStartUpWithItsReasonOnAThreadOfAnotherApartment) {
  auto result = testing::run_child(testing::test_folder() / "win32_probe.exe", L"mta-loop");
  EXPECT_EQ(result.exit_code, 0xC0000409u);
  EXPECT_EQ(result.error_output,
            "the main thread is already a multi-threaded COM apartment; the web view needs a "
            "single-threaded one\n");
}

}  // namespace
}  // namespace dornavik::shell::win32
