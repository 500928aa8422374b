// The Target domain: the browser's pages, frames and workers, and the sessions that drive them.
// Every session this host opens is flattened (its messages carry their session id on the pipe).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/chromium/cdp/command.hpp"
#include "shell/linux/chromium/session_events.hpp"

namespace dornavik::shell::chromium::cdp::target {

struct TargetInfo {
  TargetId target_id = {};
  std::string type = {};  // "page", "iframe", "worker", "service_worker", "shared_worker", ...
  std::string url = {};
  TargetId opener_id = {};         // empty: opened by no page
  bool can_access_opener = false;  // the page shares its opener's renderer
  bool operator==(const TargetInfo&) const = default;
};

// Needs a target id and a type.
Result<TargetInfo> read_target_info(const nlohmann::json& info);

// On the browser's session.
Command<void> set_discover_targets(bool discover);
// Entries the host cannot read are left out.
Command<std::vector<TargetInfo>> get_targets();
// A page in a window of its own.
Command<TargetId> create_target(std::string_view url);
Command<SessionId> attach_to_target(const TargetId& target);
Command<void> detach_from_target(const SessionId& session);
Command<void> close_target(const TargetId& target);

// Attaches to every new target of `session` (the browser's: new pages and workers) whose type is
// one of `types` (none: of every type); each waits for the host before it runs.
Command<void> set_auto_attach(const SessionId& session, std::span<const std::string_view> types);

struct TargetCreated {
  static constexpr std::string_view kMethod = "Target.targetCreated";
  TargetInfo info = {};
  static Result<TargetCreated> read(const nlohmann::json& params);
  bool operator==(const TargetCreated&) const = default;
};

struct TargetDestroyed {
  static constexpr std::string_view kMethod = "Target.targetDestroyed";
  TargetId target_id = {};
  static Result<TargetDestroyed> read(const nlohmann::json& params);
  bool operator==(const TargetDestroyed&) const = default;
};

struct AttachedToTarget {
  static constexpr std::string_view kMethod = kSessionAttached;
  SessionId session = {};  // the new session
  TargetInfo info = {};
  bool waiting_for_debugger = false;
  static Result<AttachedToTarget> read(const nlohmann::json& params);
  bool operator==(const AttachedToTarget&) const = default;
};

struct DetachedFromTarget {
  static constexpr std::string_view kMethod = kSessionDetached;
  SessionId session = {};  // the ended session
  TargetId target_id = {};
  static Result<DetachedFromTarget> read(const nlohmann::json& params);
  bool operator==(const DetachedFromTarget&) const = default;
};

}  // namespace dornavik::shell::chromium::cdp::target
