// The DevTools protocol as the Linux host uses it: the name of every command it sends and every
// event it reads, in one place, and the one reader of a string member of a message.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dornavik::shell::chromium::cdp {

// Commands.
inline constexpr std::string_view kBrowserClose = "Browser.close";
inline constexpr std::string_view kBrowserGetWindowForTarget = "Browser.getWindowForTarget";
inline constexpr std::string_view kBrowserSetWindowBounds = "Browser.setWindowBounds";
inline constexpr std::string_view kFetchContinueRequest = "Fetch.continueRequest";
inline constexpr std::string_view kFetchEnable = "Fetch.enable";
inline constexpr std::string_view kFetchFailRequest = "Fetch.failRequest";
inline constexpr std::string_view kFetchFulfillRequest = "Fetch.fulfillRequest";
inline constexpr std::string_view kInputDispatchMouseEvent = "Input.dispatchMouseEvent";
inline constexpr std::string_view kPageAddScriptToEvaluateOnNewDocument =
    "Page.addScriptToEvaluateOnNewDocument";
inline constexpr std::string_view kPageEnable = "Page.enable";
inline constexpr std::string_view kPageNavigate = "Page.navigate";
inline constexpr std::string_view kPageSetPrerenderingAllowed = "Page.setPrerenderingAllowed";
inline constexpr std::string_view kRuntimeAddBinding = "Runtime.addBinding";
inline constexpr std::string_view kRuntimeEnable = "Runtime.enable";
inline constexpr std::string_view kRuntimeEvaluate = "Runtime.evaluate";
inline constexpr std::string_view kRuntimeRunIfWaitingForDebugger =
    "Runtime.runIfWaitingForDebugger";
inline constexpr std::string_view kTargetAttachToTarget = "Target.attachToTarget";
inline constexpr std::string_view kTargetCloseTarget = "Target.closeTarget";
inline constexpr std::string_view kTargetCreateTarget = "Target.createTarget";
inline constexpr std::string_view kTargetDetachFromTarget = "Target.detachFromTarget";
inline constexpr std::string_view kTargetGetTargets = "Target.getTargets";
inline constexpr std::string_view kTargetSetAutoAttach = "Target.setAutoAttach";
inline constexpr std::string_view kTargetSetDiscoverTargets = "Target.setDiscoverTargets";

// Events. kRuntimeExecutionContext is the prefix of the three execution-context events.
inline constexpr std::string_view kFetchRequestPaused = "Fetch.requestPaused";
inline constexpr std::string_view kPageFrameNavigated = "Page.frameNavigated";
inline constexpr std::string_view kPageNavigatedWithinDocument = "Page.navigatedWithinDocument";
inline constexpr std::string_view kPageWindowOpen = "Page.windowOpen";
inline constexpr std::string_view kRuntimeBindingCalled = "Runtime.bindingCalled";
inline constexpr std::string_view kRuntimeExecutionContext = "Runtime.executionContext";
inline constexpr std::string_view kRuntimeExecutionContextCreated =
    "Runtime.executionContextCreated";
inline constexpr std::string_view kRuntimeExecutionContextDestroyed =
    "Runtime.executionContextDestroyed";
inline constexpr std::string_view kRuntimeExecutionContextsCleared =
    "Runtime.executionContextsCleared";
inline constexpr std::string_view kTargetAttachedToTarget = "Target.attachedToTarget";
inline constexpr std::string_view kTargetDetachedFromTarget = "Target.detachedFromTarget";
inline constexpr std::string_view kTargetTargetCreated = "Target.targetCreated";
inline constexpr std::string_view kTargetTargetDestroyed = "Target.targetDestroyed";

// The string member `key` of a message object; empty when absent or of another type (a message
// of the browser is read, never trusted to have a shape).
inline std::string string_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace dornavik::shell::chromium::cdp
