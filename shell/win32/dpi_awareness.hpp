// Declaring the process's display-scaling awareness, which the manifest leaves out.
#pragma once

#include <functional>

namespace dornavik::shell::win32 {

// The system's functions for it; an empty one is absent on this system.
struct DpiFunctions {
  // SetProcessDpiAwarenessContext; true when the system took the context.
  std::function<bool(long context)> set_awareness_context;
  // SetProcessDpiAwareness (shcore.dll); its result is not looked at.
  std::function<void(int awareness)> set_awareness;
  // SetProcessDPIAware; its result is not looked at.
  std::function<void()> set_aware;
};

// The newest form the system offers, first to last: per-monitor version 2, per-monitor version
// 1, per-monitor through shcore, system-wide; nothing when none exists.
void declare_dpi_awareness(const DpiFunctions& functions);

// The functions of this system, each looked up once.
const DpiFunctions& system_dpi_functions();

// Runs the chain over the system's functions once a process; later calls do nothing.
void declare_process_dpi_awareness();

}  // namespace dornavik::shell::win32
