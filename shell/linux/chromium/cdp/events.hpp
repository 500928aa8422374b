// Every event the host reads, typed: one reader picks the event's own reader by its method.
#pragma once

#include <variant>

#include "shell/linux/chromium/cdp/command.hpp"
#include "shell/linux/chromium/cdp/debugger.hpp"
#include "shell/linux/chromium/cdp/fetch.hpp"
#include "shell/linux/chromium/cdp/inspector.hpp"
#include "shell/linux/chromium/cdp/page.hpp"
#include "shell/linux/chromium/cdp/runtime.hpp"
#include "shell/linux/chromium/cdp/security.hpp"
#include "shell/linux/chromium/cdp/target.hpp"

namespace dornavik::shell::chromium::cdp {

// An event the host has no use for.
struct OtherEvent {
  bool operator==(const OtherEvent&) const = default;
};

using AnyEvent =
    std::variant<OtherEvent, target::TargetCreated, target::TargetDestroyed,
                 target::AttachedToTarget, target::DetachedFromTarget, fetch::RequestPaused,
                 page::WindowOpen, page::FrameNavigated, page::NavigatedWithinDocument,
                 runtime::BindingCalled, runtime::ExecutionContextCreated,
                 runtime::ExecutionContextDestroyed, runtime::ExecutionContextsCleared,
                 debugger::Paused, inspector::TargetCrashed, security::CertificateError>;

// An error when the event lacks what the host needs of it.
Result<AnyEvent> read_event(const Event& event);

}  // namespace dornavik::shell::chromium::cdp
