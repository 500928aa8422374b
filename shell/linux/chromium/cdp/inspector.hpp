// The Inspector domain: what the browser says about the target itself.
#pragma once

#include <string_view>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::inspector {

// Makes the session report its target's renderer ending, and at once if it already has.
Command<void> enable(const SessionId& session);

// The renderer of the session's target ended; the browser shows its error page until the page
// is loaded again.
struct TargetCrashed {
  static constexpr std::string_view kMethod = "Inspector.targetCrashed";
  static Result<TargetCrashed> read(const nlohmann::json& params);
  bool operator==(const TargetCrashed&) const = default;
};

}  // namespace dornavik::shell::chromium::cdp::inspector
