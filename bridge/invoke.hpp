// The values that travel between the two transports, the dispatcher and the web view hosts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/header_map.hpp"
#include "url/url.hpp"

namespace dornavik::bridge {

using Bytes = std::vector<std::uint8_t>;

// The body of an invoke request: a JSON value (message transport, JSON content type) or the
// raw bytes of an octet-stream body.
using RequestBody = std::variant<nlohmann::json, Bytes>;

struct InvokeRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  url::Url origin;
  RequestBody body;
  HeaderMap headers;
};

// The three answers a command can give.
struct SuccessJson {
  std::string json;
  friend bool operator==(const SuccessJson&, const SuccessJson&) = default;
};
struct SuccessBytes {
  Bytes bytes;
  friend bool operator==(const SuccessBytes&, const SuccessBytes&) = default;
};
struct Failure {
  nlohmann::json value;
  friend bool operator==(const Failure&, const Failure&) = default;
};
using Answer = std::variant<SuccessJson, SuccessBytes, Failure>;

// One-shot answer for one request. Callable from any thread; only the first answer takes
// effect. Releasing it unanswered produces nothing at all, which is how a request with a
// wrong invoke key is dropped.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() = default;

  void respond(Answer answer) const {
    if (state_ && !state_->answered.exchange(true, std::memory_order_acq_rel)) {
      auto sink = std::move(state_->sink);
      sink(std::move(answer));
    }
  }
  bool answered() const { return state_ && state_->answered.load(std::memory_order_acquire); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::atomic<bool> answered{false};
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

// What the bridge needs of a web view. Hosts implement it; evaluate_script may be called from
// any thread and hands the text to the web view's own thread.
class WebviewPort {
 public:
  virtual ~WebviewPort() = default;
  virtual std::string_view window_label() const = 0;
  virtual std::string_view label() const = 0;
  virtual void evaluate_script(std::string script) = 0;
};

}  // namespace dornavik::bridge
