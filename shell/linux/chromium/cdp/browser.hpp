// The Browser domain: the browser's windows and its end.
#pragma once

#include <cstdint>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::browser {

using WindowId = std::int64_t;

// Ends the browser, every window with it.
Command<void> close();
// The window that shows a page.
Command<WindowId> get_window_for_target(const TargetId& target);
// Sizes the whole window, its frame included.
Command<void> set_window_bounds(WindowId window, long width, long height);

}  // namespace dornavik::shell::chromium::cdp::browser
