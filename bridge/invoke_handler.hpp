// What a transport endpoint hands its parsed requests to. The dispatcher is the one real
// implementation; the seam lets the endpoints be exercised with chosen answers.
#pragma once

#include <optional>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/invoke_key.hpp"

namespace dornavik::bridge {

// The web view a request came from.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
};

class InvokeHandler {
 public:
  virtual ~InvokeHandler() = default;
  // The one check of a call's invoke key, which each transport makes at its door, so that a
  // stranger is turned away before work is spent on the rest of the call. A mismatch is logged
  // (without either key).
  virtual std::optional<KeyChecked> check_key(std::string_view key) const = 0;
  // Answers through `responder` now, later from any thread, or never (the responder released
  // unanswered). The caller's labels are valid only during the call.
  virtual void dispatch(InvokeRequest request, KeyChecked key, const Caller& caller,
                        Responder responder) = 0;
};

}  // namespace dornavik::bridge
