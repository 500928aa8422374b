// The native end of the protocol transport: POST requests of the page to the ipc address
// become invoke requests, and the dispatcher's answer becomes the HTTP answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/invoke.hpp"
#include "bridge/invoke_handler.hpp"

namespace dornavik::bridge {

// A request as a web view host hands it over. The host decodes the body once (base64 from the
// DevTools protocol, a stream from WebView2) into `body`, which is then moved, never copied, into
// the invoke request.
struct HttpRequest {
  std::string method;
  std::string url;
  HeaderMap headers;
  Bytes body;
};

// An answer. A JSON text answer keeps its string and a bytes answer its vector, so neither is
// copied on the way out; hosts read either through body_bytes().
struct HttpAnswer {
  std::uint16_t status = 200;
  HeaderMap headers;
  std::variant<std::string, Bytes> body;

  std::span<const std::uint8_t> body_bytes() const;
};

// The one answer to one ipc request, as both hosts take it. Copies share it and the first answer
// wins. When the last copy goes unanswered (a request the endpoint turned away, a shell that has
// gone), the request is settled with nothing, which a host takes as the sign to fail it at once:
// nothing waits in the web view for an answer that will never come. Any thread.
class IpcReply {
 public:
  // Gets the answer, or nothing for a request let go unanswered; called exactly once.
  using Settle = std::function<void(std::optional<HttpAnswer>)>;

  explicit IpcReply(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

  void operator()(HttpAnswer answer) const { state_->settle_once(std::move(answer)); }

 private:
  struct State {
    explicit State(Settle s) : settle(std::move(s)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { settle_once(std::nullopt); }

    void settle_once(std::optional<HttpAnswer> answer) {
      if (settled.exchange(true, std::memory_order_acq_rel)) return;
      auto once = std::move(settle);
      if (once) once(std::move(answer));
    }

    std::atomic<bool> settled{false};
    Settle settle;
  };
  std::shared_ptr<State> state_;
};

// Where the page's protocol requests go: every host routes this address to the endpoint.
inline constexpr std::string_view kIpcAddress = "http://ipc.localhost/";
// The header that carries the invoke key on a protocol request.
inline constexpr std::string_view kInvokeKeyHeader = "Velqo-Invoke-Key";

// The largest request body the endpoint reads; a larger one fails with kBodyTooLarge. Hosts may
// refuse such a body before they decode it.
inline constexpr std::size_t kRequestBodyLimit = 8 * 1024 * 1024;
inline constexpr std::string_view kBodyTooLarge = "request body larger than 8388608 bytes";

// The HTTP answer for a dispatcher answer (status 200 for all of them, CORS headers included).
HttpAnswer protocol_answer(Answer answer);

class ProtocolEndpoint {
 public:
  explicit ProtocolEndpoint(InvokeHandler& dispatcher) : dispatcher_(dispatcher) {}

  // `webview` is the requesting web view, or null when it no longer exists. A request whose
  // invoke key is wrong is dropped before anything else of it is read: `answer` is released
  // unanswered, so the host fails the request at once.
  void handle(HttpRequest request, const WebviewPort* webview, IpcReply answer) const;

 private:
  InvokeHandler& dispatcher_;
};

}  // namespace dornavik::bridge
