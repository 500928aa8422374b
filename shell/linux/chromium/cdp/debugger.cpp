#include "shell/linux/chromium/cdp/debugger.hpp"

#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::debugger {

using nlohmann::json;

Command<void> enable(const SessionId& session) {
  return {"Debugger.enable", json::object(), session, nothing_to_read};
}

Command<void> resume(const SessionId& session) {
  return {"Debugger.resume", json::object(), session, nothing_to_read};
}

Command<void> evaluate_on_call_frame(const SessionId& session, const std::string& call_frame,
                                     std::string expression) {
  return {"Debugger.evaluateOnCallFrame",
          {{"callFrameId", call_frame}, {"expression", std::move(expression)}},
          session,
          nothing_to_read};
}

Command<std::string> evaluate_text_on_call_frame(const SessionId& session,
                                                 const std::string& call_frame,
                                                 std::string expression) {
  auto read = [](const json& result) -> Result<std::string> {
    const json* value = object_member(result, "result");
    if (!value || result.contains("exceptionDetails") || !value->contains("value") ||
        !(*value)["value"].is_string()) {
      return std::unexpected(CdpError{"the expression gave no text"});
    }
    return (*value)["value"].get<std::string>();
  };
  return {
      "Debugger.evaluateOnCallFrame",
      {{"callFrameId", call_frame}, {"expression", std::move(expression)}, {"returnByValue", true}},
      session,
      read};
}

Result<Paused> Paused::read(const json& params) {
  auto frames = params.find("callFrames");
  if (frames == params.end() || !frames->is_array() || frames->empty() ||
      !frames->front().is_object()) {
    return std::unexpected(CdpError{"the browser's message has no call frame"});
  }
  auto id = required_string(frames->front(), "callFrameId");
  if (!id) return std::unexpected(id.error());
  return Paused{.call_frame = std::move(*id)};
}

}  // namespace dornavik::shell::chromium::cdp::debugger
