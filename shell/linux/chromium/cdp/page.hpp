// The Page domain: navigation, document-creation scripts and the page's window.open requests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::page {

// Makes the session report its navigations and window.open requests.
Command<void> enable(const SessionId& session);
Command<void> navigate(const SessionId& session, std::string_view url);
// Loads the page's current entry again; answered by the browser itself when the page's renderer
// has ended.
Command<void> reload(const SessionId& session);
// Runs `source` in every new document of the session (frames included) before its own scripts.
Command<void> add_script_to_evaluate_on_new_document(const SessionId& session,
                                                     std::string_view source);
Command<void> set_prerendering_allowed(const SessionId& session, bool allowed);

struct WindowOpen {
  static constexpr std::string_view kMethod = "Page.windowOpen";
  std::string url = {};                           // empty: none given
  std::vector<std::string> window_features = {};  // items such as "width=300"
  bool user_gesture = false;                      // absent counts as none
  static Result<WindowOpen> read(const nlohmann::json& params);
  bool operator==(const WindowOpen&) const = default;
};

// A document committed in a frame.
struct FrameNavigated {
  static constexpr std::string_view kMethod = "Page.frameNavigated";
  std::string frame_id = {};
  bool has_parent = false;  // a sub-frame
  std::string url = {};     // without its fragment
  std::string url_fragment = {};
  static Result<FrameNavigated> read(const nlohmann::json& params);
  bool operator==(const FrameNavigated&) const = default;
};

struct NavigatedWithinDocument {
  static constexpr std::string_view kMethod = "Page.navigatedWithinDocument";
  std::string frame_id = {};
  std::string url = {};
  static Result<NavigatedWithinDocument> read(const nlohmann::json& params);
  bool operator==(const NavigatedWithinDocument&) const = default;
};

}  // namespace dornavik::shell::chromium::cdp::page
