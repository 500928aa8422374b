// The command groups the shell registers, and how the dispatcher reaches them.
#pragma once

#include <string_view>

#include "bridge/command_groups.hpp"
#include "bridge/dispatcher.hpp"

namespace dornavik::bridge {
class ChannelStores;
}

namespace dornavik::shell {

class CommandRegistry {
 public:
  // The shell's own groups in their order (the core groups, then the channel group, whose fetch
  // serves parked channel bodies from `channels`).
  void register_builtin(bridge::ChannelStores& channels);
  // A plugin's group, after the shell's own ones.
  void add_plugin_group(std::string_view name);
  // Routing by group name, in registration order.
  bridge::GroupRouter router() const;

  const bridge::CommandGroupRegistry& groups() const { return groups_; }

 private:
  bridge::CommandGroupRegistry groups_;
};

}  // namespace dornavik::shell
