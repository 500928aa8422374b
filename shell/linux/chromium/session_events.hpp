// The two events that begin and end a flattened session. The pipe reads them itself, to know
// which sessions' messages to let through, and the Target domain's readers name the same events;
// both take the names from here, so the pipe needs nothing of the typed layer above it.
#pragma once

#include <string_view>

namespace dornavik::shell::chromium {

// Announced on the parent session before any message of the new one; carries "sessionId".
inline constexpr std::string_view kSessionAttached = "Target.attachedToTarget";
// After the last message of the session; carries "sessionId".
inline constexpr std::string_view kSessionDetached = "Target.detachedFromTarget";

}  // namespace dornavik::shell::chromium
