#include "bridge/protocol_endpoint.hpp"

#include <string_view>

#include "bridge/http_values.hpp"
#include "bridge/json_text.hpp"
#include "bridge/media_type.hpp"
#include "bridge/text_decoding.hpp"

namespace dornavik::bridge {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kTextPlain = "text/plain";

// The path of an already serialised URL: the host hands over what the web view resolved, so
// only the components need finding.
std::string_view url_path(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  if (scheme_end != std::string_view::npos) {
    const std::size_t authority_end = rest.find_first_of("/?#");
    rest =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  }
  return rest.substr(0, rest.find_first_of("?#"));
}

// A header read as a string: absent, present but not visible ASCII, or its text.
enum class HeaderState { missing, not_a_string, present };
struct HeaderText {
  HeaderState state;
  std::string_view text;
};
HeaderText read_header(const HeaderMap& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (!value) return {HeaderState::missing, {}};
  if (!is_visible_ascii(*value)) return {HeaderState::not_a_string, {}};
  return {HeaderState::present, *value};
}

struct IdHeaderTexts {
  std::string_view name;
  std::string_view missing;
  std::string_view not_a_string;
  std::string_view not_a_number;
};
constexpr IdHeaderTexts kCallbackHeader{"Velqo-Callback", "missing Velqo-Callback header",
                                        "Velqo callback header value must be a string",
                                        "Velqo callback header value must be a numeric string"};
constexpr IdHeaderTexts kErrorHeader{"Velqo-Error", "missing Velqo-Error header",
                                     "Velqo error header value must be a string",
                                     "Velqo error header value must be a numeric string"};

std::expected<std::uint32_t, std::string> read_id_header(const HeaderMap& headers,
                                                         const IdHeaderTexts& texts) {
  const HeaderText header = read_header(headers, texts.name);
  switch (header.state) {
    case HeaderState::missing:
      return std::unexpected(std::string(texts.missing));
    case HeaderState::not_a_string:
      return std::unexpected(std::string(texts.not_a_string));
    case HeaderState::present:
      break;
  }
  if (auto id = parse_u32_decimal(header.text)) return *id;
  return std::unexpected(std::string(texts.not_a_number));
}

void add_cors_headers(HeaderMap& headers) {
  headers.set("Access-Control-Allow-Origin", "*");
  headers.set("Access-Control-Expose-Headers", "Velqo-Response");
}

// Input quoted in a failure text is cut, so a page never has its own bulk echoed back.
std::string quoted(std::string_view text) {
  constexpr std::size_t kLimit = 256;
  if (text.size() <= kLimit) return std::string(text);
  return std::string(text.substr(0, kLimit)) + "...";
}

HttpAnswer text_answer(std::uint16_t status, std::string text) {
  HttpAnswer answer{status, {}, std::move(text)};
  answer.headers.set("Content-Type", std::string(kTextPlain));
  add_cors_headers(answer.headers);
  return answer;
}

}  // namespace

std::span<const std::uint8_t> HttpAnswer::body_bytes() const {
  if (const auto* text = std::get_if<std::string>(&body)) {
    return {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()};
  }
  return std::get<Bytes>(body);
}

namespace {

// The parse of a POST, in the order whose first failure decides the answer text. The invoke key
// header comes already read: the endpoint reads it first, to drop a stranger's request before
// anything else of it is read.
std::expected<InvokeRequest, std::string> parse_protocol_request(HttpRequest& request,
                                                                 const HeaderText& key) {
  InvokeRequest invoke;

  // 1. The command: the path without its "/", percent-decoded into valid UTF-8.
  std::string_view path = url_path(request.url);
  if (path.starts_with('/')) path.remove_prefix(1);
  invoke.command = percent_decode_utf8_lossy(path);

  // 2. The content type. An unreadable value counts as absent; a readable one must parse.
  std::string essence(kOctetStream);
  const HeaderText content_type = read_header(request.headers, "Content-Type");
  if (content_type.state == HeaderState::present) {
    const auto media_type = parse_media_type(content_type.text);
    if (!media_type) return std::unexpected("unknown content type");
    essence = media_type->essence();
  }

  // 3. The invoke key, checked at the door when present; here its absence decides the text.
  if (key.state == HeaderState::missing) return std::unexpected("missing Velqo-Invoke-Key header");
  if (key.state == HeaderState::not_a_string) {
    return std::unexpected("Velqo invoke key header value must be a string");
  }

  // 4. The origin, a URL.
  const HeaderText origin = read_header(request.headers, "Origin");
  if (origin.state == HeaderState::missing) return std::unexpected("missing Origin header");
  if (origin.state == HeaderState::not_a_string) {
    return std::unexpected("Origin header value must be a string");
  }
  auto origin_url = url::parse(origin.text);
  if (!origin_url) return std::unexpected("Origin header is not a valid URL");
  invoke.origin = std::move(*origin_url);

  // 5, 6. The two callback ids.
  auto callback = read_id_header(request.headers, kCallbackHeader);
  if (!callback) return std::unexpected(std::move(callback.error()));
  invoke.callback = *callback;
  auto error = read_id_header(request.headers, kErrorHeader);
  if (!error) return std::unexpected(std::move(error.error()));
  invoke.error = *error;

  // 7. The body, by content type.
  static_assert(kRequestBodyLimit == 8388608);
  if (request.body.size() > kRequestBodyLimit) return std::unexpected(std::string(kBodyTooLarge));
  if (essence == kOctetStream) {
    invoke.body = std::move(request.body);
  } else if (essence == kJson) {
    if (request.body.empty()) {
      invoke.body = nlohmann::json::object();
    } else {
      const std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                                  request.body.size());
      auto value = read_json(text);
      if (!value) return std::unexpected(std::move(value.error()));
      invoke.body = std::move(*value);
    }
  } else {
    return std::unexpected("content type " + quoted(content_type.text) + " is not implemented");
  }

  // 8. Every header of the request travels with it.
  invoke.headers = std::move(request.headers);
  return invoke;
}

}  // namespace

HttpAnswer protocol_answer(Answer answer) {
  HttpAnswer http;
  http.status = 200;
  std::visit(
      [&](auto&& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SuccessJson>) {
          http.body = std::move(value.json);
          http.headers.set("Content-Type", std::string(kJson));
          http.headers.set("Velqo-Response", "ok");
        } else if constexpr (std::is_same_v<T, SuccessBytes>) {
          http.body = std::move(value.bytes);
          http.headers.set("Content-Type", std::string(kOctetStream));
          http.headers.set("Velqo-Response", "ok");
        } else {
          http.body = write_json(value.value);
          http.headers.set("Content-Type", std::string(kJson));
          http.headers.set("Velqo-Response", "error");
        }
      },
      std::move(answer));
  add_cors_headers(http.headers);
  return http;
}

void ProtocolEndpoint::handle(HttpRequest request, const WebviewPort* webview,
                              IpcReply answer) const {
  if (request.method == "OPTIONS") {
    // The page's fetch sends custom headers across origins, so a preflight precedes each POST.
    HttpAnswer preflight{200, {}, std::string{}};
    preflight.headers.set("Access-Control-Allow-Headers", "*");
    add_cors_headers(preflight.headers);
    answer(std::move(preflight));
    return;
  }
  if (request.method != "POST") {
    answer(text_answer(405, "only POST and OPTIONS are allowed"));
    return;
  }
  if (webview == nullptr) {
    answer(text_answer(500, "failed to acquire webview reference"));
    return;
  }
  // The key before any other work: a stranger's request costs no parse, and nothing of it waits.
  const HeaderText key_header = read_header(request.headers, kInvokeKeyHeader);
  std::optional<KeyChecked> key;
  if (key_header.state == HeaderState::present) {
    key = dispatcher_.check_key(key_header.text);
    if (!key) return;
  }
  auto invoke = parse_protocol_request(request, key_header);
  if (!invoke) {
    answer(text_answer(500, std::move(invoke.error())));
    return;
  }
  // A request parses only with its key present, so it was checked above.
  if (!key) return;
  Responder responder(
      [sink = std::move(answer)](Answer result) { sink(protocol_answer(std::move(result))); });
  dispatcher_.dispatch(std::move(*invoke), *key, Caller{webview->window_label(), webview->label()},
                       std::move(responder));
}

}  // namespace dornavik::bridge
