// One ipc request of a WebView2 web view, between its event and its answer. WebView2 lets a
// request wait only through a deferral taken while its event is handled, and a page can send
// requests faster than anything answers them; so a request is answered while its event is still
// being handled whenever the shell's answer (or its refusal) is already known, and only a request
// still waiting then takes a deferral.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "bridge/protocol_endpoint.hpp"
#include "shell/host.hpp"

namespace dornavik::shell::webview2 {

// How many ipc requests of one web view may wait for their answer at once. Each holds one of the
// browser's requests open; past this a request is refused at once, and the page's transport
// falls back to posted messages.
inline constexpr std::size_t kIpcWaitingLimit = 128;

class IpcExchange {
 public:
  // `later` gets the outcome of a request that was still waiting when its event returned: the
  // answer, or nothing when the shell let the request go unanswered (a request the endpoint
  // turned away). Called once, on the thread that settled the request.
  using Later = std::function<void(std::optional<bridge::HttpAnswer>)>;

  explicit IpcExchange(Later later);

  // The one-shot reply handed to the shell. Called once, or released unanswered, from any thread.
  IpcReply reply() const;

  struct Refused {};
  struct Waiting {};
  using Outcome = std::variant<bridge::HttpAnswer, Refused, Waiting>;
  // When the shell's handler has returned: what the request came to meanwhile. From `Waiting`
  // on, the outcome goes to `later` instead.
  Outcome handler_returned();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dornavik::shell::webview2
