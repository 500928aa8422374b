// The page bridge as one object: the invoke key and its transport script, the channel stores,
// the command groups, the dispatcher and both transport endpoints. A shell holds one and reaches
// the pieces through it; nothing of the bridge is wired by hand outside this file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/command_groups.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/log.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "config/authority.hpp"
#include "url/url.hpp"

namespace dornavik::bridge {

struct BridgeParts {
  InvokeKey invoke_key;
  // Outlives the bridge.
  const config::Authority& authority;
  url::Url frontend_location;
  // The program's own commands; this program has none.
  CommandHandler program_commands = [](CommandCall&, Responder&) { return false; };
  // Where the bridge's own lines go (a call dropped for a wrong invoke key).
  LogLine log = {};
};

// What a web view's document-creation scripts depend on besides the bridge.
struct WebviewScriptInputs {
  std::string_view label;
  bool freeze_prototype = false;
  bool inject_link_click_script = false;
  // Each runs in a function of its own, after the bridge's scripts.
  std::vector<std::string> plugin_scripts;
  // Run as given, after the plugins' scripts.
  std::vector<std::string> own_scripts;
};

class Bridge {
 public:
  // Registers the shell's built-in command groups (the core groups, then the channel group).
  explicit Bridge(BridgeParts parts);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  const InvokeKey& invoke_key() const { return key_; }
  // The transport script holding the invoke key, made once.
  std::string_view transport_script() const { return transport_script_; }

  // A plugin adds its group here while it is initialised, after the built-in groups.
  CommandGroupRegistry& groups() { return groups_; }
  const CommandGroupRegistry& groups() const { return groups_; }
  ChannelStores& channels() { return channels_; }
  InvokeHandler& dispatcher() { return *dispatcher_; }
  // Requests to http://ipc.localhost/...
  ProtocolEndpoint& protocol() { return *protocol_; }
  // Messages posted with window.chrome.webview.postMessage.
  MessageHandler& messages() { return *messages_; }

  // The document-creation scripts of one web view, in order: the bridge's, the plugins' (each in
  // its own function), the web view's own, then window.ipc.
  std::vector<std::string> webview_scripts(const WebviewScriptInputs& inputs) const;

 private:
  InvokeKey key_;
  std::string transport_script_;
  CommandGroupRegistry groups_;
  ChannelStores channels_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<ProtocolEndpoint> protocol_;
  std::unique_ptr<MessageHandler> messages_;
};

}  // namespace dornavik::bridge
