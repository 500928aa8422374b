// The native end of the message transport: texts the page posts with window.ipc.postMessage
// become invoke requests, and the dispatcher's answer comes back as evaluated script or through
// a callback channel.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/channels.hpp"
#include "bridge/invoke.hpp"
#include "bridge/invoke_handler.hpp"

namespace dornavik::bridge {

// The fields of one posted message.
struct PostedMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  nlohmann::json payload;
  HeaderMap headers;  // options.headers; empty when any name or value is not valid HTTP
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
};

// The JSON object parse. The error text is what the page sees in its console.
std::expected<PostedMessage, std::string> parse_posted_message(std::string_view text);

// Whether a success answer may go through a callback channel: never for the channel-data fetch
// itself (its answer must not be parked again), and not once the page has given up on the
// protocol transport that the channel's fetch would need.
bool channel_use_allowed(std::string_view command, bool custom_protocol_ipc_blocked);

// The responder of one posted message. It keeps the web view alive until it has answered; the
// channel stores must outlive it.
Responder message_responder(std::shared_ptr<WebviewPort> webview, ChannelStores& channels,
                            bool channel_use, std::uint32_t callback, std::uint32_t error);

class MessageHandler {
 public:
  MessageHandler(InvokeHandler& dispatcher, ChannelStores& channels)
      : dispatcher_(dispatcher), channels_(channels) {}

  // `webview` is null when the web view no longer exists; the message is then dropped.
  // `document_url` is the URL of the document that posted the text.
  void handle(std::string_view text, std::string_view document_url,
              std::shared_ptr<WebviewPort> webview) const;

 private:
  InvokeHandler& dispatcher_;
  ChannelStores& channels_;
};

}  // namespace dornavik::bridge
