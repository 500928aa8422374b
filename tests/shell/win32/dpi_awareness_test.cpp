#include "shell/win32/dpi_awareness.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dornavik::shell::win32 {
namespace {

// Which of the system's functions a case offers, and what the context call answers.
struct Offer {
  bool context = false;
  bool context_v2_taken = true;
  bool shcore = false;
  bool aware = false;
};

std::vector<std::string> run_chain(const Offer& offer) {
  std::vector<std::string> calls;
  DpiFunctions functions;
  if (offer.context) {
    functions.set_awareness_context = [&, offer](long context) {
      calls.push_back("context " + std::to_string(context));
      return context == -4 ? offer.context_v2_taken : true;
    };
  }
  if (offer.shcore) {
    functions.set_awareness = [&](int awareness) {
      calls.push_back("shcore " + std::to_string(awareness));
    };
  }
  if (offer.aware) functions.set_aware = [&] { calls.push_back("aware"); };
  declare_dpi_awareness(functions);
  return calls;
}

TEST(Win32DpiAwareness, TakesTheFirstStepTheSystemOffers) {
  struct Case {
    const char* name;
    Offer offer;
    std::vector<std::string> calls;
  } cases[] = {
      {"per-monitor v2 taken", {true, true, true, true}, {"context -4"}},
      {"per-monitor v2 refused, v1 next", {true, false, true, true}, {"context -4", "context -3"}},
      {"no context call: shcore", {false, true, true, true}, {"shcore 2"}},
      {"only the oldest call", {false, true, false, true}, {"aware"}},
      {"nothing offered", {false, true, false, false}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_chain(c.offer), c.calls);
  }
}

// Read back from the process itself: the first call the system offers is the one that decides.
// Wine 8 offers the context call, refuses version 2 and takes version 1.
TEST(Win32DpiAwareness, TheProcessReadsBackAsTheFirstOfferedStepLeftIt) {
  using GetContextFn = HANDLE(WINAPI*)();
  using ContextsEqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);
  using GetAwarenessFn = HRESULT(WINAPI*)(HANDLE, int*);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto get_context = reinterpret_cast<GetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto contexts_equal = reinterpret_cast<ContextsEqualFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
  auto get_awareness = reinterpret_cast<GetAwarenessFn>(
      reinterpret_cast<void*>(shcore ? GetProcAddress(shcore, "GetProcessDpiAwareness") : nullptr));
  const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

  const auto& offered = system_dpi_functions();
  if (offered.set_awareness_context) {
    ASSERT_NE(get_context, nullptr);
    ASSERT_NE(contexts_equal, nullptr);
    EXPECT_FALSE(contexts_equal(get_context(), per_monitor_v2)) << "aware before the call";
  }
  declare_process_dpi_awareness();
  declare_process_dpi_awareness();  // once a process: the second call changes nothing

  int awareness = -1;
  if (get_awareness != nullptr) get_awareness(nullptr, &awareness);
  if (offered.set_awareness_context) {
    // Version 2 where the system takes it, version 1 where it refuses it (Wine 8 does).
    const auto per_monitor_v1 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
    EXPECT_TRUE(contexts_equal(get_context(), per_monitor_v2) ||
                contexts_equal(get_context(), per_monitor_v1));
    EXPECT_EQ(awareness, 2);  // PROCESS_PER_MONITOR_DPI_AWARE
  } else if (offered.set_awareness) {
    EXPECT_EQ(awareness, 2);  // PROCESS_PER_MONITOR_DPI_AWARE
  } else {
    EXPECT_TRUE(IsProcessDPIAware());
  }
  std::printf("offered: context call %d, shcore call %d, oldest call %d; awareness now %d\n",
              static_cast<bool>(offered.set_awareness_context),
              static_cast<bool>(offered.set_awareness), static_cast<bool>(offered.set_aware),
              awareness);
}

}  // namespace
}  // namespace dornavik::shell::win32
