#include "shell/command_registry.hpp"

#include "bridge/channel_command.hpp"

namespace dornavik::shell {

void CommandRegistry::register_builtin(bridge::ChannelStores& channels) {
  bridge::register_core_groups(groups_);
  bridge::register_channel_group(groups_, bridge::channel_fetch_handler(channels));
}

void CommandRegistry::add_plugin_group(std::string_view name) {
  // The only plugin group the shell knows the commands of; other plugins bring none.
  if (name == "opener") bridge::register_opener_group(groups_);
}

bridge::GroupRouter CommandRegistry::router() const {
  return [this](std::string_view group, bridge::CommandCall& call, bridge::Responder& responder) {
    return groups_.route(group, call, responder);
  };
}

}  // namespace dornavik::shell
