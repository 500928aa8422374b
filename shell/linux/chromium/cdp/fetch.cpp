#include "shell/linux/chromium/cdp/fetch.hpp"

#include "shell/linux/chromium/base64.hpp"
#include "shell/linux/chromium/cdp/members.hpp"

namespace dornavik::shell::chromium::cdp::fetch {

using nlohmann::json;

namespace {

// The entries carry the body exactly (binary included); the plain text form only holds what
// survives as UTF-8, so it is read only when there are no entries.
std::optional<std::vector<std::uint8_t>> request_body(const json& request) {
  if (auto entries = request.find("postDataEntries");
      entries != request.end() && entries->is_array()) {
    std::vector<std::uint8_t> body;
    for (const auto& entry : *entries) {
      auto decoded = base64_decode(string_member(entry, "bytes"));
      if (!decoded) return std::nullopt;
      body.insert(body.end(), decoded->begin(), decoded->end());
    }
    return body;
  }
  if (auto text = request.find("postData"); text != request.end() && text->is_string()) {
    const auto& data = text->get_ref<const std::string&>();
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }
  return std::vector<std::uint8_t>{};
}

std::string_view reason_name(ErrorReason reason) {
  switch (reason) {
    case ErrorReason::aborted:
      return "Aborted";
    case ErrorReason::failed:
      break;
  }
  return "Failed";
}

}  // namespace

Command<void> enable(const SessionId& session, std::span<const RequestPattern> patterns) {
  json list = json::array();
  for (const auto& pattern : patterns) {
    json entry = json::object();
    if (!pattern.url_pattern.empty()) entry["urlPattern"] = pattern.url_pattern;
    if (!pattern.resource_type.empty()) entry["resourceType"] = pattern.resource_type;
    list.push_back(std::move(entry));
  }
  return {"Fetch.enable", {{"patterns", std::move(list)}}, session, nothing_to_read};
}

Command<void> continue_request(const SessionId& session, const std::string& request_id,
                               bool intercept_response) {
  json params = {{"requestId", request_id}};
  if (intercept_response) params["interceptResponse"] = true;
  return {"Fetch.continueRequest", std::move(params), session, nothing_to_read};
}

Command<void> continue_response(const SessionId& session, const std::string& request_id) {
  return {"Fetch.continueResponse", {{"requestId", request_id}}, session, nothing_to_read};
}

Command<void> fail_request(const SessionId& session, const std::string& request_id,
                           ErrorReason reason) {
  return {"Fetch.failRequest",
          {{"requestId", request_id}, {"errorReason", reason_name(reason)}},
          session,
          nothing_to_read};
}

Command<void> fulfill_request(const SessionId& session, const std::string& request_id, int status,
                              const std::vector<Header>& headers,
                              std::span<const std::uint8_t> body) {
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back({{"name", name}, {"value", value}});
  return {"Fetch.fulfillRequest",
          {{"requestId", request_id},
           {"responseCode", status},
           {"responseHeaders", std::move(list)},
           {"body", base64_encode(body)}},
          session,
          nothing_to_read};
}

Result<RequestPaused> RequestPaused::read(const json& params) {
  auto id = required_string(params, "requestId");
  if (!id) return std::unexpected(id.error());
  const json* request = object_member(params, "request");
  if (!request) return std::unexpected(CdpError{"the browser's message has no request"});
  RequestPaused paused{.request_id = std::move(*id),
                       .url = string_member(*request, "url"),
                       .url_fragment = string_member(*request, "urlFragment"),
                       .method = string_member(*request, "method"),
                       .headers = {},
                       .body = request_body(*request),
                       .resource_type = string_member(params, "resourceType"),
                       .frame_id = string_member(params, "frameId"),
                       .at_response = params.contains("responseStatusCode") ||
                                      params.contains("responseErrorReason")};
  if (const json* headers = object_member(*request, "headers")) {
    for (const auto& [name, value] : headers->items()) {
      if (value.is_string()) paused.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return paused;
}

bool is_speculative(const RequestPaused& paused) {
  auto lower = [](std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  };
  for (const auto& [name, value] : paused.headers) {
    if (lower(name) != "sec-purpose") continue;
    // "prefetch", "prefetch;prerender", "prefetch;anonymous-client-ip", ...
    std::string purpose = lower(value);
    if (purpose.find("prefetch") != std::string::npos ||
        purpose.find("prerender") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace dornavik::shell::chromium::cdp::fetch
