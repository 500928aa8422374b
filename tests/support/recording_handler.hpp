// An invoke handler in the dispatcher's place: keeps the last request and answers with a chosen
// answer, or not at all.
#pragma once

#include <optional>
#include <utility>

#include "bridge/invoke.hpp"

namespace dornavik::test_support {

struct RecordingHandler : bridge::InvokeHandler {
  std::optional<bridge::InvokeRequest> last;
  std::optional<bridge::Answer> answer;
  void dispatch(bridge::InvokeRequest request, const bridge::Caller&,
                bridge::Responder responder) override {
    last = std::move(request);
    if (answer) responder.respond(*answer);
  }
};

}  // namespace dornavik::test_support
