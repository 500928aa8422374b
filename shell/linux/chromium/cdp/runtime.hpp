// The Runtime domain: scripts run in a page, the binding that carries its posted messages, and
// the execution contexts that tell the top-level document's main world from the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::runtime {

using ContextId = std::int64_t;

// Makes the session report its execution contexts and binding calls.
Command<void> enable(const SessionId& session);
// A global function `name` in every context of the session whose calls come as BindingCalled.
Command<void> add_binding(const SessionId& session, std::string_view name);
// Lets a target that waits for the host run.
Command<void> run_if_waiting_for_debugger(const SessionId& session);
// Runs `expression` in the top-level document's main world; its value is not asked for.
Command<void> evaluate(const SessionId& session, std::string expression);

struct Evaluation {
  bool await_promise = false;
  bool user_gesture = false;  // as if the user had just clicked
};
// The same, answered with the expression's value as JSON; a thrown exception is an error.
Command<nlohmann::json> evaluate_to_value(const SessionId& session, std::string expression,
                                          Evaluation how = {});

struct BindingCalled {
  static constexpr std::string_view kMethod = "Runtime.bindingCalled";
  std::string name = {};
  ContextId context = 0;
  std::string payload = {};
  static Result<BindingCalled> read(const nlohmann::json& params);
  bool operator==(const BindingCalled&) const = default;
};

struct ExecutionContextCreated {
  static constexpr std::string_view kMethod = "Runtime.executionContextCreated";
  ContextId context = 0;
  std::string frame_id = {};  // empty: a worker's, or unknown
  bool is_default = false;    // the frame's main world, not an isolated one
  static Result<ExecutionContextCreated> read(const nlohmann::json& params);
  bool operator==(const ExecutionContextCreated&) const = default;
};

struct ExecutionContextDestroyed {
  static constexpr std::string_view kMethod = "Runtime.executionContextDestroyed";
  ContextId context = 0;
  static Result<ExecutionContextDestroyed> read(const nlohmann::json& params);
  bool operator==(const ExecutionContextDestroyed&) const = default;
};

struct ExecutionContextsCleared {
  static constexpr std::string_view kMethod = "Runtime.executionContextsCleared";
  static Result<ExecutionContextsCleared> read(const nlohmann::json& params);
  bool operator==(const ExecutionContextsCleared&) const = default;
};

}  // namespace dornavik::shell::chromium::cdp::runtime
