#include "shell/linux/chromium/cdp/target.hpp"

#include <utility>

#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::target {

using nlohmann::json;

Result<TargetInfo> read_target_info(const json& info) {
  auto id = required_string(info, "targetId");
  if (!id) return std::unexpected(id.error());
  auto type = required_string(info, "type");
  if (!type) return std::unexpected(type.error());
  return TargetInfo{.target_id = std::move(*id),
                    .type = std::move(*type),
                    .url = string_member(info, "url"),
                    .opener_id = string_member(info, "openerId"),
                    .can_access_opener = bool_member(info, "canAccessOpener")};
}

namespace {

Result<TargetInfo> target_info_member(const json& params) {
  const json* info = object_member(params, "targetInfo");
  if (!info) return std::unexpected(CdpError{"the browser's message has no targetInfo"});
  return read_target_info(*info);
}

}  // namespace

Command<void> set_discover_targets(bool discover) {
  return {"Target.setDiscoverTargets", {{"discover", discover}}, {}, nothing_to_read};
}

Command<std::vector<TargetInfo>> get_targets() {
  return {"Target.getTargets",
          json::object(),
          {},
          [](const json& result) -> Result<std::vector<TargetInfo>> {
            auto infos = result.is_object() ? result.find("targetInfos") : result.end();
            if (!result.is_object() || infos == result.end() || !infos->is_array()) {
              return std::unexpected(CdpError{"the browser's answer has no targetInfos"});
            }
            std::vector<TargetInfo> targets;
            for (const auto& info : *infos) {
              if (auto read = read_target_info(info)) targets.push_back(std::move(*read));
            }
            return targets;
          }};
}

Command<TargetId> create_target(std::string_view url) {
  return {"Target.createTarget", {{"url", url}, {"newWindow", true}}, {}, [](const json& result) {
            return required_string(result, "targetId");
          }};
}

Command<SessionId> attach_to_target(const TargetId& target) {
  return {"Target.attachToTarget",
          {{"targetId", target}, {"flatten", true}},
          {},
          [](const json& result) { return required_string(result, "sessionId"); }};
}

Command<void> detach_from_target(const SessionId& session) {
  return {"Target.detachFromTarget", {{"sessionId", session}}, {}, nothing_to_read};
}

Command<void> close_target(const TargetId& target) {
  return {"Target.closeTarget", {{"targetId", target}}, {}, nothing_to_read};
}

Command<void> set_auto_attach(const SessionId& session, std::span<const std::string_view> types) {
  json params = {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
  if (!types.empty()) {
    json filter = json::array();
    for (auto type : types) filter.push_back({{"type", type}, {"exclude", false}});
    params["filter"] = std::move(filter);
  }
  return {"Target.setAutoAttach", std::move(params), session, nothing_to_read};
}

Result<TargetCreated> TargetCreated::read(const json& params) {
  auto info = target_info_member(params);
  if (!info) return std::unexpected(info.error());
  return TargetCreated{std::move(*info)};
}

Result<TargetDestroyed> TargetDestroyed::read(const json& params) {
  auto id = required_string(params, "targetId");
  if (!id) return std::unexpected(id.error());
  return TargetDestroyed{std::move(*id)};
}

Result<AttachedToTarget> AttachedToTarget::read(const json& params) {
  auto session = required_string(params, "sessionId");
  if (!session) return std::unexpected(session.error());
  auto info = target_info_member(params);
  if (!info) return std::unexpected(info.error());
  return AttachedToTarget{.session = std::move(*session),
                          .info = std::move(*info),
                          .waiting_for_debugger = bool_member(params, "waitingForDebugger")};
}

Result<DetachedFromTarget> DetachedFromTarget::read(const json& params) {
  auto session = required_string(params, "sessionId");
  if (!session) return std::unexpected(session.error());
  return DetachedFromTarget{.session = std::move(*session),
                            .target_id = string_member(params, "targetId")};
}

}  // namespace dornavik::shell::chromium::cdp::target
