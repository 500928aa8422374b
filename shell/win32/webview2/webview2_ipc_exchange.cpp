#include "shell/win32/webview2/webview2_ipc_exchange.hpp"

#include <mutex>
#include <utility>

namespace dornavik::shell::webview2 {

struct IpcExchange::State {
  std::mutex lock;
  bool handler_running = true;
  bool settled = false;
  // Settled while the handler ran: the answer, or nothing for a request let go unanswered.
  std::optional<bridge::HttpAnswer> early;
  Later later;

  void settle(std::optional<bridge::HttpAnswer> answer) {
    Later late;
    {
      std::lock_guard guard(lock);
      if (settled) return;
      settled = true;
      if (handler_running) {
        early = std::move(answer);
        return;
      }
      late = std::move(later);
    }
    if (late) late(std::move(answer));
  }
};

IpcExchange::IpcExchange(Later later) : state_(std::make_shared<State>()) {
  state_->later = std::move(later);
}

IpcReply IpcExchange::reply() const {
  // The reply's last copy released unanswered settles the request as refused, so no deferral
  // outlives the shell's interest in its request.
  return IpcReply([state = state_](std::optional<bridge::HttpAnswer> answer) {
    state->settle(std::move(answer));
  });
}

IpcExchange::Outcome IpcExchange::handler_returned() {
  std::lock_guard guard(state_->lock);
  state_->handler_running = false;
  if (!state_->settled) return Waiting{};
  state_->later = nullptr;
  if (state_->early) return std::move(*state_->early);
  return Refused{};
}

}  // namespace dornavik::shell::webview2
