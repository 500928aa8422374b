// What a transport endpoint hands its parsed requests to. The dispatcher is the one real
// implementation; the seam lets the endpoints be exercised with chosen answers.
#pragma once

#include <string_view>

#include "bridge/invoke.hpp"

namespace dornavik::bridge {

// The web view a request came from.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
};

class InvokeHandler {
 public:
  virtual ~InvokeHandler() = default;
  // Answers through `responder` now, later from any thread, or never (the responder released
  // unanswered). The caller's labels are valid only during the call.
  virtual void dispatch(InvokeRequest request, const Caller& caller, Responder responder) = 0;
  // Whether `key` is the process's invoke key, so that an endpoint can turn a stranger away
  // before it spends work on the rest of the request. A mismatch is logged (without the key).
  virtual bool invoke_key_matches(std::string_view key) const = 0;
};

}  // namespace dornavik::bridge
