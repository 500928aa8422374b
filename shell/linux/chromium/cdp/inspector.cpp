#include "shell/linux/chromium/cdp/inspector.hpp"

namespace dornavik::shell::chromium::cdp::inspector {

Command<void> enable(const SessionId& session) {
  return {"Inspector.enable", nlohmann::json::object(), session, nothing_to_read};
}

Result<TargetCrashed> TargetCrashed::read(const nlohmann::json&) {
  return TargetCrashed{};
}

}  // namespace dornavik::shell::chromium::cdp::inspector
