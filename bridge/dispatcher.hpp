// The invoke dispatcher: decides what happens to one parsed page call, whichever transport
// brought it, once the transport has checked its invoke key. Classifies the caller's origin, asks
// the permission authority, routes to a command group or the program's own handler, and answers
// through the transport's responder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/invoke_handler.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/log.hpp"
#include "config/authority.hpp"
#include "url/url.hpp"

namespace dornavik::bridge {

// A command identifier split the way routing reads it.
struct CommandId {
  bool plugin = false;       // starts with "plugin:"
  std::string_view group;    // after "plugin:" up to the first "|" (all of it without one)
  std::string_view command;  // after that "|" up to the next "|" (empty without one)
};
CommandId split_command(std::string_view identifier);

// What a command receives once the gate has let its call through. Everything in it is valid only
// during the handler's call; a handler that answers later copies what it needs.
struct CommandCall {
  std::string_view name;  // the command name inside its group; the full identifier otherwise
  InvokeRequest& request;
  const Caller& caller;
  // The entries that allow the call, or nullopt when no grant applies (the channel-data fetch,
  // or an own command from a local page).
  const std::optional<std::vector<config::ResolvedEntry>>& access;
};

// A handler says whether it knows the command. If it does, it owns the answer from then on: it
// moves the responder out and answers now or later, from any thread. If not, it must leave the
// responder where it is so the dispatcher can answer "not found".
using CommandHandler = std::function<bool(CommandCall& call, Responder& responder)>;

// Routing to the registered command groups, in registration order.
enum class GroupRoute : std::uint8_t { handled, no_such_group, unknown_command };
using GroupRouter =
    std::function<GroupRoute(std::string_view group, CommandCall& call, Responder& responder)>;

struct DispatcherParts {
  const InvokeKey& invoke_key;
  const config::Authority& authority;
  url::Url frontend_location;
  GroupRouter groups;
  // The program's own commands; this program has none.
  CommandHandler program_commands = [](CommandCall&, Responder&) { return false; };
  LogLine log = {};
};

class Dispatcher final : public InvokeHandler {
 public:
  explicit Dispatcher(DispatcherParts parts) : parts_(std::move(parts)) {}

  std::optional<KeyChecked> check_key(std::string_view key) const override;
  void dispatch(InvokeRequest request, KeyChecked key, const Caller& caller,
                Responder responder) override;

 private:
  DispatcherParts parts_;
};

}  // namespace dornavik::bridge
