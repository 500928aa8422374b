// The Input domain: input events as the user would make them.
#pragma once

#include <string_view>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::input {

struct MouseEvent {
  std::string_view type = {};        // "mousePressed", "mouseReleased", "mouseMoved"
  double x = 0, y = 0;               // in the page's CSS pixels
  int modifiers = 0;                 // Alt 1, Ctrl 2, Meta 4, Shift 8
  std::string_view button = "none";  // "left", "middle", "right"
  int click_count = 0;
};
Command<void> dispatch_mouse_event(const SessionId& session, const MouseEvent& event);

}  // namespace dornavik::shell::chromium::cdp::input
