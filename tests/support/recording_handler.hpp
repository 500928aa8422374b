// An invoke handler in the dispatcher's place: keeps the last request and answers with a chosen
// answer, or not at all.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "bridge/invoke.hpp"

namespace dornavik::test_support {

struct RecordingHandler : bridge::InvokeHandler {
  std::optional<bridge::InvokeRequest> last;
  std::optional<bridge::Answer> answer;
  mutable int key_checks = 0;
  void dispatch(bridge::InvokeRequest request, const bridge::Caller&,
                bridge::Responder responder) override {
    last = std::move(request);
    if (answer) responder.respond(*answer);
  }
  // The process's key is "key".
  bool invoke_key_matches(std::string_view key) const override {
    ++key_checks;
    return key == "key";
  }
};

}  // namespace dornavik::test_support
