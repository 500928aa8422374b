#include "shell/linux/chromium/cdp/page.hpp"

#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::page {

using nlohmann::json;

Command<void> enable(const SessionId& session) {
  return {"Page.enable", json::object(), session, nothing_to_read};
}

Command<void> navigate(const SessionId& session, std::string_view url) {
  return {"Page.navigate", {{"url", url}}, session, nothing_to_read};
}

Command<void> reload(const SessionId& session) {
  return {"Page.reload", json::object(), session, nothing_to_read};
}

Command<void> add_script_to_evaluate_on_new_document(const SessionId& session,
                                                     std::string_view source) {
  return {"Page.addScriptToEvaluateOnNewDocument", {{"source", source}}, session, nothing_to_read};
}

Command<void> set_prerendering_allowed(const SessionId& session, bool allowed) {
  return {"Page.setPrerenderingAllowed", {{"isAllowed", allowed}}, session, nothing_to_read};
}

Result<WindowOpen> WindowOpen::read(const json& params) {
  WindowOpen open{.url = string_member(params, "url"),
                  .window_features = {},
                  .user_gesture = bool_member(params, "userGesture")};
  if (auto list = params.find("windowFeatures"); list != params.end() && list->is_array()) {
    for (const auto& item : *list) {
      if (item.is_string()) open.window_features.push_back(item.get<std::string>());
    }
  }
  return open;
}

Result<FrameNavigated> FrameNavigated::read(const json& params) {
  const json* frame = object_member(params, "frame");
  if (!frame) return std::unexpected(CdpError{"the browser's message has no frame"});
  return FrameNavigated{.frame_id = string_member(*frame, "id"),
                        .has_parent = frame->contains("parentId"),
                        .url = string_member(*frame, "url"),
                        .url_fragment = string_member(*frame, "urlFragment")};
}

Result<NavigatedWithinDocument> NavigatedWithinDocument::read(const json& params) {
  return NavigatedWithinDocument{.frame_id = string_member(params, "frameId"),
                                 .url = string_member(params, "url")};
}

}  // namespace dornavik::shell::chromium::cdp::page
