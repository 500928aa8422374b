// What a running application holds. Reached through AppHandle; not for the program's own use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "config/context.hpp"
#include "shell/app.hpp"
#include "shell/command_registry.hpp"
#include "shell/event_loop.hpp"
#include "shell/host.hpp"
#include "shell/window_events.hpp"
#include "shell/window_manager.hpp"

namespace dornavik::shell::detail {

struct AppState {
  AppState(bridge::InvokeKey key, std::string script, config::AppContext app_context)
      : invoke_key(std::move(key)),
        transport_script(std::move(script)),
        context(std::move(app_context)) {}

  std::weak_ptr<AppState> self;  // the owner of this state, for handlers that must not own it
  EventLoop loop;
  bridge::InvokeKey invoke_key;
  std::string transport_script;
  config::AppContext context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupStep setup;

  // Declared after the loop, which it posts to, so that it ends first.
  std::unique_ptr<Host> host;
  WindowManager windows;
  WindowEvents events;

  std::shared_ptr<Opener> opener;

  CommandRegistry commands;
  bridge::ChannelStores channels;
  std::unique_ptr<bridge::Dispatcher> dispatcher;
  std::unique_ptr<bridge::ProtocolEndpoint> protocol;
  std::unique_ptr<bridge::MessageHandler> messages;
};

}  // namespace dornavik::shell::detail
