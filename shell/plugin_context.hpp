// What a plugin is given while it is initialised: the few things it may add to the application,
// never the application itself. A plugin that could reach the application's inner state (its
// host, its windows, its bridge) could bypass the permission gate or the window rules; this is
// the whole of what a plugin may touch, so that one header says it.
#pragma once

#include <functional>
#include <memory>

#include "bridge/command_groups.hpp"
#include "shell/opener.hpp"

namespace dornavik::shell {

// Lent to Plugin::initialise for the call only; keep nothing of it.
class PluginContext {
 public:
  struct Parts {
    // The page bridge's registry; the shell's own groups are in it already.
    bridge::CommandGroupRegistry& command_groups;
    // Asks the platform for its system opener (which may have none).
    std::function<std::shared_ptr<Opener>()> make_system_opener;
    // Makes an opener the application's: the one the window rules hand addresses to.
    std::function<void(std::shared_ptr<Opener>)> provide_opener;
  };

  explicit PluginContext(Parts parts) : parts_(std::move(parts)) {}

  // Where a plugin adds its command group. Groups are never removed or replaced, so what is
  // already in place stays as it is; a call reaches a group only past the permission gate.
  bridge::CommandGroupRegistry& command_groups() const { return parts_.command_groups; }
  // The platform's own opener, made anew; null where the platform has none.
  std::shared_ptr<Opener> system_opener() const { return parts_.make_system_opener(); }
  // From now on the window rules open addresses through `opener`.
  void provide_opener(std::shared_ptr<Opener> opener) const {
    parts_.provide_opener(std::move(opener));
  }

 private:
  Parts parts_;
};

}  // namespace dornavik::shell
