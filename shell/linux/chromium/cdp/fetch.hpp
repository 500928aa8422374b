// The Fetch domain: requests the browser pauses for the host, which continues, fails or answers
// each of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/linux/chromium/cdp/command.hpp"

namespace dornavik::shell::chromium::cdp::fetch {

// Requests matching any one pattern pause; a pattern names an address pattern (`*` any run of
// characters) or a resource type such as "Document".
struct RequestPattern {
  std::string_view url_pattern = {};
  std::string_view resource_type = {};
};
Command<void> enable(const SessionId& session, std::span<const RequestPattern> patterns);

// `intercept_response`: the request pauses again once its response has come, before its body is
// read; the browser reports that pause as a RequestPaused at the response stage.
Command<void> continue_request(const SessionId& session, const std::string& request_id,
                               bool intercept_response = false);
// A request paused at the response stage goes on to read its body and load.
Command<void> continue_response(const SessionId& session, const std::string& request_id);

enum class ErrorReason {
  failed,   // a network error in the page
  aborted,  // nothing shown: the page stays as it is
};
Command<void> fail_request(const SessionId& session, const std::string& request_id,
                           ErrorReason reason);

using Header = std::pair<std::string, std::string>;
Command<void> fulfill_request(const SessionId& session, const std::string& request_id, int status,
                              const std::vector<Header>& headers,
                              std::span<const std::uint8_t> body);

struct RequestPaused {
  static constexpr std::string_view kMethod = "Fetch.requestPaused";
  std::string request_id = {};
  std::string url = {};  // without its fragment
  std::string url_fragment = {};
  std::string method = {};
  std::vector<Header> headers = {};  // those whose value is text
  // The body as the page sent it; nullopt when the browser's copy of it cannot be decoded.
  std::optional<std::vector<std::uint8_t>> body = {};
  std::string resource_type = {};  // "Document", "XHR", ...
  std::string frame_id = {};
  // Paused with its response (status or network error) in hand, rather than before it was sent.
  bool at_response = false;
  // Needs a request id and a request.
  static Result<RequestPaused> read(const nlohmann::json& params);
  bool operator==(const RequestPaused&) const = default;
};

// A request the browser makes ahead of the user (a prefetch or a prerender), which says so in its
// Sec-Purpose header.
bool is_speculative(const RequestPaused& paused);

}  // namespace dornavik::shell::chromium::cdp::fetch
