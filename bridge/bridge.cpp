#include "bridge/bridge.hpp"

#include <utility>

#include "bridge/channel_command.hpp"
#include "bridge/scripts.hpp"

namespace dornavik::bridge {

Bridge::Bridge(BridgeParts parts)
    : key_(std::move(parts.invoke_key)), transport_script_(bridge::transport_script(key_.text())) {
  register_core_groups(groups_);
  register_channel_group(groups_, channel_fetch_handler(channels_));
  dispatcher_ = std::make_unique<Dispatcher>(DispatcherParts{
      .invoke_key = key_,
      .authority = parts.authority,
      .frontend_location = std::move(parts.frontend_location),
      .groups = [this](std::string_view group, CommandCall& call,
                       Responder& responder) { return groups_.route(group, call, responder); },
      .program_commands = std::move(parts.program_commands),
      .log = std::move(parts.log),
  });
  protocol_ = std::make_unique<ProtocolEndpoint>(*dispatcher_);
  messages_ = std::make_unique<MessageHandler>(*dispatcher_, channels_);
}

std::vector<std::string> Bridge::webview_scripts(const WebviewScriptInputs& inputs) const {
  auto scripts = initialization_scripts(ScriptInputs{
      .window_label = inputs.label,
      .webview_label = inputs.label,
      .freeze_prototype = inputs.freeze_prototype,
      .inject_link_click_script = inputs.inject_link_click_script,
      .custom_protocol_scheme = "http",
      .transport_script = transport_script_,
  });
  for (const auto& script : inputs.plugin_scripts) {
    scripts.push_back(plugin_script(script));
  }
  for (const auto& script : inputs.own_scripts) scripts.push_back(script);
  scripts.emplace_back(ipc_object_script());
  return scripts;
}

}  // namespace dornavik::bridge
