#include "shell/linux/chromium/cdp/events.hpp"

#include <string_view>
#include <utility>

namespace dornavik::shell::chromium::cdp {

namespace {

using nlohmann::json;
using Reader = Result<AnyEvent> (*)(const json& params);

template <typename E>
Result<AnyEvent> read_as(const json& params) {
  auto read = E::read(params);
  if (!read) return std::unexpected(read.error());
  return AnyEvent(std::move(*read));
}

template <typename E>
constexpr std::pair<std::string_view, Reader> entry() {
  return {E::kMethod, read_as<E>};
}

constexpr std::pair<std::string_view, Reader> kReaders[] = {
    entry<target::TargetCreated>(),
    entry<target::TargetDestroyed>(),
    entry<target::AttachedToTarget>(),
    entry<target::DetachedFromTarget>(),
    entry<fetch::RequestPaused>(),
    entry<page::WindowOpen>(),
    entry<page::FrameNavigated>(),
    entry<page::NavigatedWithinDocument>(),
    entry<runtime::BindingCalled>(),
    entry<runtime::ExecutionContextCreated>(),
    entry<runtime::ExecutionContextDestroyed>(),
    entry<runtime::ExecutionContextsCleared>(),
    entry<debugger::Paused>(),
    entry<inspector::TargetCrashed>(),
    entry<security::CertificateError>(),
};

}  // namespace

Result<AnyEvent> read_event(const Event& event) {
  for (const auto& [method, reader] : kReaders) {
    if (event.method == method) {
      auto read = reader(event.params);
      if (!read) {
        return std::unexpected(CdpError{std::string(method) + ": " + read.error().message});
      }
      return read;
    }
  }
  return AnyEvent(OtherEvent{});
}

}  // namespace dornavik::shell::chromium::cdp
