#include "shell/win32/dpi_awareness.hpp"

#include <windows.h>

#include <mutex>

namespace dornavik::shell::win32 {

// The display-scaling chain, first step first: per-monitor awareness version 2, then version 1
// (the values of DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE), then
// PROCESS_PER_MONITOR_DPI_AWARE for the older call.
constexpr long kDpiContextPerMonitorV2 = -4;
constexpr long kDpiContextPerMonitor = -3;
constexpr int kProcessPerMonitorDpiAware = 2;

namespace {

template <typename Fn>
Fn find(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

DpiFunctions look_up() {
  // Windows 10 1703 and later, Windows 8.1 and later, Vista and later: looked up by name so that
  // the program starts on systems that lack the newer ones.
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  using SetAwareFn = BOOL(WINAPI*)();
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // Kept loaded for the life of the process; from the system folder only.
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);

  DpiFunctions functions;
  if (auto set_context = find<SetContextFn>(user32, "SetProcessDpiAwarenessContext")) {
    functions.set_awareness_context = [set_context](long context) {
      return set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(context))) != FALSE;
    };
  }
  if (auto set_awareness = find<SetAwarenessFn>(shcore, "SetProcessDpiAwareness")) {
    functions.set_awareness = [set_awareness](int awareness) {
      static_cast<void>(set_awareness(awareness));
    };
  }
  if (auto set_aware = find<SetAwareFn>(user32, "SetProcessDPIAware")) {
    functions.set_aware = [set_aware] { static_cast<void>(set_aware()); };
  }
  return functions;
}

}  // namespace

void declare_dpi_awareness(const DpiFunctions& functions) {
  if (functions.set_awareness_context) {
    if (!functions.set_awareness_context(kDpiContextPerMonitorV2)) {
      static_cast<void>(functions.set_awareness_context(kDpiContextPerMonitor));
    }
  } else if (functions.set_awareness) {
    functions.set_awareness(kProcessPerMonitorDpiAware);
  } else if (functions.set_aware) {
    functions.set_aware();
  }
}

const DpiFunctions& system_dpi_functions() {
  static const DpiFunctions functions = look_up();
  return functions;
}

void declare_process_dpi_awareness() {
  static std::once_flag once;
  std::call_once(once, [] { declare_dpi_awareness(system_dpi_functions()); });
}

}  // namespace dornavik::shell::win32
