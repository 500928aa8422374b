// The command groups the shell registers, by name, in registration order, each with the
// command names it handles. The dispatcher finds a group here after the permission gate; with
// this program's permission set only the channel-data fetch ever gets that far.
//
// How a group is plugged in: a group is a name, its command names and one CommandHandler
// (bridge/dispatcher.hpp). The registry hands a call to the handler only for a command the group
// knows; the handler then owns the answer. The channel group's handler comes from the channel
// code (channel_fetch_handler) and is passed to register_channel_group. The dispatcher routes
// through CommandGroupRegistry::route, which matches its GroupRouter signature.
#pragma once

#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"

namespace dornavik::bridge {

class CommandGroup {
 public:
  CommandGroup(std::string name, std::vector<std::string_view> commands, CommandHandler handler);

  std::string_view name() const { return name_; }
  bool knows(std::string_view command) const;
  std::span<const std::string_view> commands() const { return commands_; }

  // False, with the responder untouched, for a command the group does not know (or that its
  // handler declines); true once the handler has taken the answer over.
  bool handle(CommandCall& call, Responder& responder) const;

 private:
  std::string name_;
  std::vector<std::string_view> commands_;  // sorted, views into static tables
  CommandHandler handler_;
};

class CommandGroupRegistry {
 public:
  CommandGroupRegistry() = default;
  CommandGroupRegistry(const CommandGroupRegistry&) = delete;
  CommandGroupRegistry& operator=(const CommandGroupRegistry&) = delete;

  // Appends a group. Command names must outlive the registry (they are views).
  void add(std::string name, std::vector<std::string_view> commands, CommandHandler handler);

  // The first group of that name in registration order, or null. Groups are never removed or
  // changed once added, so the pointer stays valid and usable without the lock.
  const CommandGroup* find(std::string_view name) const;

  // The dispatcher's routing step for a "plugin:" call.
  GroupRoute route(std::string_view group, CommandCall& call, Responder& responder) const;

 private:
  mutable std::mutex lock_;
  std::deque<CommandGroup> groups_;  // a deque keeps earlier groups in place as it grows
};

inline constexpr std::string_view kChannelGroup = "__VELQO_CHANNEL__";

// The shell's own groups: path, event, window, webview, app, resources, image, menu.
void register_core_groups(CommandGroupRegistry& registry);
// The external opener's group, added when the opener plugin initialises.
void register_opener_group(CommandGroupRegistry& registry);
// The bridge's channel group with its one command, "fetch", answered by `fetch`.
void register_channel_group(CommandGroupRegistry& registry, CommandHandler fetch);

// All ten, in the order the shell registers them.
void register_program_groups(CommandGroupRegistry& registry, CommandHandler channel_fetch);

}  // namespace dornavik::bridge
