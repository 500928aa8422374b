// An invoke handler in the dispatcher's place: keeps the last request and answers with a chosen
// answer, or not at all.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "bridge/invoke.hpp"
#include "bridge/invoke_handler.hpp"
#include "bridge/invoke_key.hpp"

namespace dornavik::test_support {

struct RecordingHandler : bridge::InvokeHandler {
  std::optional<bridge::InvokeRequest> last;
  std::optional<bridge::Answer> answer;
  mutable int key_checks = 0;
  // The process's key is "key". The proof comes from a real key, checked against itself.
  std::optional<bridge::KeyChecked> check_key(std::string_view key) const override {
    ++key_checks;
    if (key != "key") return std::nullopt;
    return proof_source_.check(proof_source_.text());
  }
  void dispatch(bridge::InvokeRequest request, bridge::KeyChecked, const bridge::Caller&,
                bridge::Responder responder) override {
    last = std::move(request);
    if (answer) responder.respond(*answer);
  }

 private:
  bridge::InvokeKey proof_source_ = bridge::InvokeKey::from_bytes({});
};

}  // namespace dornavik::test_support
