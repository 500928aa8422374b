#include "shell/linux/chromium/cdp/browser.hpp"

#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::browser {

using nlohmann::json;

Command<void> close() {
  return {"Browser.close", json::object(), {}, nothing_to_read};
}

Command<WindowId> get_window_for_target(const TargetId& target) {
  return {"Browser.getWindowForTarget",
          {{"targetId", target}},
          {},
          [](const json& result) -> Result<WindowId> {
            auto id = integer_member(result, "windowId");
            if (!id) return std::unexpected(CdpError{"the browser's answer has no windowId"});
            return *id;
          }};
}

Command<void> set_window_bounds(WindowId window, long width, long height) {
  return {"Browser.setWindowBounds",
          {{"windowId", window}, {"bounds", {{"width", width}, {"height", height}}}},
          {},
          nothing_to_read};
}

}  // namespace dornavik::shell::chromium::cdp::browser
