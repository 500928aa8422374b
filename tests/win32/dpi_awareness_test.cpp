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

// Read back from the process itself: whichever call the system offers first, the process ends
// up per-monitor aware, and only the oldest call leaves it merely system aware.
TEST(Win32DpiAwareness, TheProcessReadsBackAsTheFirstOfferedStepLeftIt) {
  using GetAwarenessFn = HRESULT(WINAPI*)(HANDLE, int*);
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(shcore, nullptr);
  auto get_awareness = reinterpret_cast<GetAwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")));
  ASSERT_NE(get_awareness, nullptr);
  int before = -1;
  ASSERT_EQ(get_awareness(nullptr, &before), S_OK);
  EXPECT_EQ(before, 0) << "a fresh process is not aware";

  const auto& offered = system_dpi_functions();
  declare_process_dpi_awareness();
  declare_process_dpi_awareness();  // once a process: the second call changes nothing
  int after = -1;
  ASSERT_EQ(get_awareness(nullptr, &after), S_OK);
  const int expected = offered.set_awareness_context || offered.set_awareness ? 2 : 1;
  EXPECT_EQ(after, expected);
  std::printf("offered: context %d, shcore %d, aware %d; awareness read back %d\n",
              static_cast<bool>(offered.set_awareness_context),
              static_cast<bool>(offered.set_awareness), static_cast<bool>(offered.set_aware),
              after);
}

}  // namespace
}  // namespace dornavik::shell::win32
