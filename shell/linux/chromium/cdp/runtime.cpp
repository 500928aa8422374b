#include "shell/linux/chromium/cdp/runtime.hpp"

#include <utility>

#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::runtime {

using nlohmann::json;

namespace {

Result<ContextId> context_id(const json& object, std::string_view key) {
  auto id = integer_member(object, key);
  if (!id) return std::unexpected(CdpError{"the browser's message has no " + std::string(key)});
  return *id;
}

Result<json> evaluated_value(const json& result) {
  if (!result.is_object() || result.contains("exceptionDetails")) {
    return std::unexpected(CdpError{"the script threw"});
  }
  const json* value = object_member(result, "result");
  if (!value) return std::unexpected(CdpError{"the browser's answer has no result"});
  auto it = value->find("value");
  return it != value->end() ? *it : json();
}

}  // namespace

Command<void> enable(const SessionId& session) {
  return {"Runtime.enable", json::object(), session, nothing_to_read};
}

Command<void> add_binding(const SessionId& session, std::string_view name) {
  return {"Runtime.addBinding", {{"name", name}}, session, nothing_to_read};
}

Command<void> run_if_waiting_for_debugger(const SessionId& session) {
  return {"Runtime.runIfWaitingForDebugger", json::object(), session, nothing_to_read};
}

Command<void> evaluate(const SessionId& session, std::string expression) {
  return {"Runtime.evaluate", {{"expression", std::move(expression)}}, session, nothing_to_read};
}

Command<json> evaluate_to_value(const SessionId& session, std::string expression, Evaluation how) {
  json params = {{"expression", std::move(expression)}, {"returnByValue", true}};
  if (how.await_promise) params["awaitPromise"] = true;
  if (how.user_gesture) params["userGesture"] = true;
  return {"Runtime.evaluate", std::move(params), session, evaluated_value};
}

Result<BindingCalled> BindingCalled::read(const json& params) {
  auto context = context_id(params, "executionContextId");
  if (!context) return std::unexpected(context.error());
  return BindingCalled{.name = string_member(params, "name"),
                       .context = *context,
                       .payload = string_member(params, "payload")};
}

Result<ExecutionContextCreated> ExecutionContextCreated::read(const json& params) {
  const json* context = object_member(params, "context");
  if (!context) return std::unexpected(CdpError{"the browser's message has no context"});
  auto id = context_id(*context, "id");
  if (!id) return std::unexpected(id.error());
  const json* aux = object_member(*context, "auxData");
  return ExecutionContextCreated{.context = *id,
                                 .frame_id = aux ? string_member(*aux, "frameId") : std::string(),
                                 .is_default = aux && bool_member(*aux, "isDefault")};
}

Result<ExecutionContextDestroyed> ExecutionContextDestroyed::read(const json& params) {
  auto context = context_id(params, "executionContextId");
  if (!context) return std::unexpected(context.error());
  return ExecutionContextDestroyed{*context};
}

Result<ExecutionContextsCleared> ExecutionContextsCleared::read(const json&) {
  return ExecutionContextsCleared{};
}

}  // namespace dornavik::shell::chromium::cdp::runtime
