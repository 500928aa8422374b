#include "bridge/command_groups.hpp"

#include <algorithm>

#include "config/manifest_tables.hpp"

namespace dornavik::bridge {
namespace {

// A registered group and the commands of its manifest that the shell does not handle on this
// platform.
struct CoreGroup {
  std::string_view name;
  std::string_view manifest;
  std::vector<std::string_view> not_handled;
};

// Registration order. The manifest "core:tray" has no group here: the shell registers no tray.
const CoreGroup kCoreGroups[] = {
    {"path", "core:path", {}},
    {"event", "core:event", {}},
    {"window", "core:window", {"activity_name", "scene_identifier", "set_badge_label"}},
    {"webview", "core:webview", {"internal_toggle_devtools"}},
    {"app", "core:app", {"register_listener", "remove_listener"}},
    {"resources", "core:resources", {}},
    {"image", "core:image", {}},
    {"menu", "core:menu", {}},
};

constexpr std::string_view kChannelCommands[] = {"fetch"};

std::vector<std::string_view> handled_commands(std::string_view manifest,
                                               const std::vector<std::string_view>& not_handled) {
  std::vector<std::string_view> out;
  for (auto command : config::manifest_commands(manifest)) {
    if (std::find(not_handled.begin(), not_handled.end(), command) == not_handled.end()) {
      out.push_back(command);
    }
  }
  return out;
}

// The groups' commands have no bodies in this program: the permission set grants none of them,
// so the dispatcher refuses every call before routing and nothing reaches this handler. Should a
// grant ever let a call through, the page gets a failure rather than a promise that never
// settles.
bool no_body(CommandCall& call, Responder& responder) {
  responder.respond(Failure{nlohmann::json("Command " + std::string(call.name) +
                                           " has no implementation in this program")});
  return true;
}

}  // namespace

CommandGroup::CommandGroup(std::string name, std::vector<std::string_view> commands,
                           CommandHandler handler)
    : name_(std::move(name)), commands_(std::move(commands)), handler_(std::move(handler)) {
  std::sort(commands_.begin(), commands_.end());
}

bool CommandGroup::knows(std::string_view command) const {
  return std::binary_search(commands_.begin(), commands_.end(), command);
}

bool CommandGroup::handle(CommandCall& call, Responder& responder) const {
  if (!knows(call.name) || !handler_) return false;
  return handler_(call, responder);
}

void CommandGroupRegistry::add(std::string name, std::vector<std::string_view> commands,
                               CommandHandler handler) {
  std::lock_guard guard(lock_);
  groups_.emplace_back(std::move(name), std::move(commands), std::move(handler));
}

const CommandGroup* CommandGroupRegistry::find(std::string_view name) const {
  std::lock_guard guard(lock_);
  for (const auto& group : groups_) {
    if (group.name() == name) return &group;
  }
  return nullptr;
}

GroupRoute CommandGroupRegistry::route(std::string_view group, CommandCall& call,
                                       Responder& responder) const {
  // The lock covers the search only; the handler runs without it, so a handler may answer
  // synchronously, block, or consult the registry itself.
  const CommandGroup* found = find(group);
  if (found == nullptr) return GroupRoute::no_such_group;
  return found->handle(call, responder) ? GroupRoute::handled : GroupRoute::unknown_command;
}

void register_core_groups(CommandGroupRegistry& registry) {
  for (const auto& group : kCoreGroups) {
    registry.add(std::string(group.name), handled_commands(group.manifest, group.not_handled),
                 no_body);
  }
}

void register_opener_group(CommandGroupRegistry& registry) {
  registry.add("opener", handled_commands("opener", {}), no_body);
}

void register_channel_group(CommandGroupRegistry& registry, CommandHandler fetch) {
  registry.add(std::string(kChannelGroup),
               {std::begin(kChannelCommands), std::end(kChannelCommands)}, std::move(fetch));
}

void register_program_groups(CommandGroupRegistry& registry, CommandHandler channel_fetch) {
  register_core_groups(registry);
  register_channel_group(registry, std::move(channel_fetch));
  // The opener's group comes with its plugin, which the shell initialises after its own groups.
  register_opener_group(registry);
}

}  // namespace dornavik::bridge
