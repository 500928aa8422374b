#include "bridge/dispatcher.hpp"

#include "bridge/channels.hpp"
#include "bridge/origin_kind.hpp"

namespace dornavik::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

Failure failure(std::string_view before, std::string_view name, std::string_view after) {
  std::string text;
  text.reserve(before.size() + name.size() + after.size());
  text += before;
  text += name;
  text += after;
  // The text may carry invalid UTF-8 from a direct caller; the responders serialise it with
  // replacement, never failing.
  return Failure{nlohmann::json(std::move(text))};
}

}  // namespace

CommandId split_command(std::string_view identifier) {
  if (!identifier.starts_with(kPluginPrefix)) return {false, {}, {}};
  const std::string_view rest = identifier.substr(kPluginPrefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  const std::string_view after = rest.substr(bar + 1);
  return {true, rest.substr(0, bar), after.substr(0, after.find('|'))};
}

std::optional<KeyChecked> Dispatcher::check_key(std::string_view key) const {
  auto checked = parts_.invoke_key.check(key);
  // The log line names neither key, so the secret never reaches a log.
  if (!checked && parts_.log) {
    parts_.log("dornavik: an invoke arrived with a wrong invoke key and was dropped");
  }
  return checked;
}

// 1. The key was checked at the transport's door: a mismatch never gets here.
void Dispatcher::dispatch(InvokeRequest request, KeyChecked, const Caller& caller,
                          Responder responder) {
  // 2. Where the call comes from.
  const config::CallOrigin origin = classify_origin(request.origin, parts_.frontend_location);
  const bool local = std::holds_alternative<config::LocalOrigin>(origin);

  // 3. The permission gate.
  const CommandId id = split_command(request.command);
  std::optional<std::vector<config::ResolvedEntry>> access =
      parts_.authority.resolve(request.command, caller.window_label, caller.webview_label, origin);
  const bool gated = !(local && !parts_.authority.has_app_manifest() && !id.plugin);
  if (gated && !access && request.command != kChannelFetchCommand) {
    responder.respond(failure("Command ", request.command, " not allowed by ACL"));
    return;
  }

  // 4. Routing.
  if (id.plugin) {
    CommandCall call{id.command, request, caller, access};
    switch (parts_.groups(id.group, call, responder)) {
      case GroupRoute::handled:
        return;
      case GroupRoute::no_such_group:
        responder.respond(failure("plugin ", id.group, " not found"));
        return;
      case GroupRoute::unknown_command:
        responder.respond(failure("Command ", id.command, " not found"));
        return;
    }
    return;
  }
  CommandCall call{request.command, request, caller, access};
  if (!parts_.program_commands(call, responder)) {
    responder.respond(failure("Command ", request.command, " not found"));
  }
}

}  // namespace dornavik::bridge
