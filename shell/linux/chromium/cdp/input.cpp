#include "shell/linux/chromium/cdp/input.hpp"

namespace dornavik::shell::chromium::cdp::input {

Command<void> dispatch_mouse_event(const SessionId& session, const MouseEvent& event) {
  return {"Input.dispatchMouseEvent",
          {{"type", event.type},
           {"x", event.x},
           {"y", event.y},
           {"modifiers", event.modifiers},
           {"button", event.button},
           {"clickCount", event.click_count}},
          session,
          nothing_to_read};
}

}  // namespace dornavik::shell::chromium::cdp::input
