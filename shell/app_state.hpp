// What a running application holds. Reached through AppHandle; not for the program's own use,
// nor for plugins (shell/plugin_context.hpp is theirs), so it includes nothing of shell/app.hpp.
#pragma once

#include <memory>
#include <vector>

#include "bridge/bridge.hpp"
#include "config/context.hpp"
#include "shell/host.hpp"
#include "shell/opener.hpp"
#include "shell/plugin.hpp"
#include "shell/window_events.hpp"
#include "shell/window_manager.hpp"

namespace dornavik::shell::detail {

struct AppState {
  AppState(std::unique_ptr<Platform> app_platform, config::AppContext app_context)
      : platform(std::move(app_platform)), context(std::move(app_context)) {}

  std::weak_ptr<AppState> self;  // the owner of this state, for handlers that must not own it
  std::unique_ptr<Platform> platform;
  std::unique_ptr<EventLoop> loop;
  config::AppContext context;
  std::unique_ptr<bridge::Bridge> bridge;
  std::vector<std::unique_ptr<Plugin>> plugins;

  // Declared after the loop, which it posts to, so that it ends first.
  std::unique_ptr<Host> host;
  WindowManager windows;
  WindowEvents events;

  std::shared_ptr<Opener> opener;
};

}  // namespace dornavik::shell::detail
