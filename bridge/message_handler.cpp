/*
 * Turns a JSON text posted by a page into an invoke request and sends the answer back to that
 * page. handle() parses the text, checks the invoke key, parses the document URL and only then
 * dispatches, with a Responder bound to the web view and the two callback ids. A success goes out
 * as evaluated script or, for objects, arrays and bytes where a channel is allowed, through a
 * callback channel; a failure is evaluated script that calls the error id. The first field that
 * fails ends the parse.
 */
#include "bridge/message_handler.hpp"

#include <limits>

#include "bridge/http_values.hpp"
#include "bridge/json_text.hpp"
#include "bridge/script_call.hpp"

namespace dornavik::bridge {
namespace {

using json = nlohmann::json;

constexpr std::string_view kInvokeKeyField = "__VELQO_INVOKE_KEY__";

std::string missing(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}
std::string wrong_type(std::string_view key, std::string_view expected) {
  return "invalid type for field `" + std::string(key) + "`: expected " + std::string(expected);
}

std::expected<std::uint32_t, std::string> read_u32(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::unexpected(missing(key));
  // nlohmann::json holds negative and fractional numbers as other kinds, so -1 and 1.5 fail the
  // first test and 4294967296 fails the second; the cast below then cannot lose bits.
  if (found->is_number_unsigned() && found->get<json::number_unsigned_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(found->get<json::number_unsigned_t>());
  }
  return std::unexpected(wrong_type(key, "an unsigned 32-bit integer"));
}

// Moves the string out of the object instead of copying it, so a key must not be read a second
// time.
std::expected<std::string, std::string> read_string(json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::unexpected(missing(key));
  if (!found->is_string()) return std::unexpected(wrong_type(key, "a string"));
  return std::move(found->get_ref<std::string&>());
}

// options.headers as a header map; a single invalid name or value voids the whole map, so a
// request never carries a partial set.
HeaderMap header_map(const json& headers) {
  HeaderMap map;
  for (const auto& [name, value] : headers.items()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!is_header_name(name) || !is_header_value(text)) return {};
    map.append(name, text);
  }
  return map;
}

// Absent or null options leave the message's defaults in place. A headers or
// customProtocolIpcBlocked entry that is present with the wrong type, null included, fails the
// whole message.
std::expected<void, std::string> read_options(json& object, PostedMessage& message) {
  const auto options = object.find("options");
  if (options == object.end() || options->is_null()) return {};
  if (!options->is_object()) return std::unexpected(wrong_type("options", "an object"));
  if (const auto headers = options->find("headers"); headers != options->end()) {
    if (!headers->is_object()) return std::unexpected(wrong_type("headers", "an object"));
    // Has to run before header_map, whose get_ref throws on a value that is not a string. A
    // non-string value fails the message, while a string that is not a valid header value only
    // empties the map.
    for (const auto& value : *headers) {
      if (!value.is_string()) return std::unexpected(wrong_type("headers", "string values"));
    }
    message.headers = header_map(*headers);
  }
  if (const auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
    if (!blocked->is_boolean()) {
      return std::unexpected(wrong_type("customProtocolIpcBlocked", "a boolean"));
    }
    message.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  return {};
}

}  // namespace

// Fields are checked in a fixed order: cmd, callback, error, payload, options, then the invoke
// key. The first failure gives the error text, so a message with neither cmd nor key reports only
// cmd.
std::expected<PostedMessage, std::string> parse_posted_message(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  json& object = *parsed;
  if (!object.is_object()) return std::unexpected("invalid type: expected an object");

  PostedMessage message;
  auto cmd = read_string(object, "cmd");
  if (!cmd) return std::unexpected(std::move(cmd.error()));
  message.cmd = std::move(*cmd);
  auto callback = read_u32(object, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  message.callback = *callback;
  auto error = read_u32(object, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  message.error = *error;
  // Only absence is an error: a JSON null or a value of any other type is accepted.
  const auto payload = object.find("payload");
  if (payload == object.end()) return std::unexpected(missing("payload"));
  // Moved, not copied: copying a deeply nested value would recurse once per level.
  message.payload = std::move(*payload);
  if (auto options = read_options(object, message); !options) {
    return std::unexpected(std::move(options.error()));
  }
  auto key = read_string(object, kInvokeKeyField);
  if (!key) return std::unexpected(std::move(key.error()));
  message.invoke_key = std::move(*key);
  return message;
}

bool channel_use_allowed(std::string_view command, bool custom_protocol_ipc_blocked) {
  return command != kChannelFetchCommand && !custom_protocol_ipc_blocked;
}

Responder message_responder(std::shared_ptr<WebviewPort> webview, ChannelStores& channels,
                            bool channel_use, std::uint32_t callback, std::uint32_t error) {
  return Responder([webview = std::move(webview), &channels, channel_use, callback,
                    error](Answer answer) {
    if (auto* text = std::get_if<SuccessJson>(&answer)) {
      // The first character decides: {"a":1} and [1] may take the channel, while 42, "ok", null
      // and an empty text go out as script even when channel use is allowed.
      const bool object_or_array =
          !text->json.empty() && (text->json.front() == '{' || text->json.front() == '[');
      if (object_or_array && channel_use) {
        send_on_callback_channel(channels, *webview, callback, std::move(*text));
      } else {
        webview->evaluate_script(answer_script(callback, text->json));
      }
    } else if (auto* bytes = std::get_if<SuccessBytes>(&answer)) {
      if (channel_use) {
        send_on_callback_channel(channels, *webview, callback, std::move(*bytes));
      } else {
        webview->evaluate_script(answer_script(callback, bytes_as_json_array(bytes->bytes)));
      }
    } else {
      // Serialising replaces invalid UTF-8 instead of failing, so every failure value reaches
      // the page's error callback as JSON.
      webview->evaluate_script(answer_script(error, write_json(std::get<Failure>(answer).value)));
    }
  });
}

void MessageHandler::handle(std::string_view text, std::string_view document_url,
                            std::shared_ptr<WebviewPort> webview) const {
  if (!webview) return;
  auto message = parse_posted_message(text);
  if (!message) {
    // Without a parsed message there are no callback ids to answer, so the error goes to the
    // console and neither callback runs.
    webview->evaluate_script("console.error(" + json_string_literal(message.error()) + ")");
    return;
  }
  // A stranger's message is dropped without a word, before anything else of it is used.
  auto key = dispatcher_.check_key(message->invoke_key);
  if (!key) return;
  // The posting document's URL is the origin. A host hands over what its web view reports; a
  // text that is not a URL cannot be classified, so such a message is dropped unanswered.
  auto origin = url::parse(document_url);
  if (!origin) return;

  InvokeRequest request;
  request.command = std::move(message->cmd);
  request.callback = message->callback;
  request.error = message->error;
  request.origin = std::move(*origin);
  request.body = std::move(message->payload);
  request.headers = std::move(message->headers);

  // Reads the command from the request, since message->cmd has been moved from by now.
  const bool channel_use =
      channel_use_allowed(request.command, message->custom_protocol_ipc_blocked);
  const std::string window_label(webview->window_label());
  const std::string webview_label(webview->label());
  // Built in its own statement before the dispatch call, because it reads the ids from the request
  // which that call moves away.
  Responder responder =
      message_responder(webview, channels_, channel_use, request.callback, request.error);
  dispatcher_.dispatch(std::move(request), *key, Caller{window_label, webview_label},
                       std::move(responder));
}

}  // namespace dornavik::bridge
