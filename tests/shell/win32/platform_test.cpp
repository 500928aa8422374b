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
