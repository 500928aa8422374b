// The Debugger domain: the pause in which a new top-level document waits, before its first
// script, for the navigation rule to have answered for it.
#pragma once

#include <string>
#include <string_view>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::debugger {

// Makes the session's `debugger` statements pause.
Command<void> enable(const SessionId& session);
Command<void> resume(const SessionId& session);
// Runs `expression` in the paused call frame; its value is not asked for.
Command<void> evaluate_on_call_frame(const SessionId& session, const std::string& call_frame,
                                     std::string expression);
// The same, answered with the expression's value, which must be a string.
Command<std::string> evaluate_text_on_call_frame(const SessionId& session,
                                                 const std::string& call_frame,
                                                 std::string expression);

struct Paused {
  static constexpr std::string_view kMethod = "Debugger.paused";
  std::string call_frame = {};  // the innermost call frame's id
  // Needs a call frame.
  static Result<Paused> read(const nlohmann::json& params);
  bool operator==(const Paused&) const = default;
};

}  // namespace dornavik::shell::chromium::cdp::debugger
