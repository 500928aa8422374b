// The dispatcher wired with this program's parts, for tests, fuzz targets and benchmarks: the
// compiled-in manifests with empty permission tables, the ten command groups, and the channel
// fetch over a real store. The shell wires the same pieces at build time.
#pragma once

#include <string_view>
#include <utility>

#include "bridge/channel_command.hpp"
#include "bridge/channels.hpp"
#include "bridge/command_groups.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/invoke_key.hpp"
#include "config/authority.hpp"
#include "config/manifests.hpp"
#include "url/url.hpp"

namespace dornavik::bridge::test_support {

inline constexpr std::string_view kFrontend = "https://dornavik.example/";

struct ProgramBridge {
  explicit ProgramBridge(InvokeKey invoke_key = InvokeKey::from_bytes({}),
                         config::CommandTable allowed = {}, bool has_app_manifest = false,
                         CommandHandler program_commands = {})
      : key(std::move(invoke_key)),
        authority(config::build_manifests(), std::move(allowed), {}, has_app_manifest),
        dispatcher(parts(std::move(program_commands))) {}

  InvokeKey key;
  config::Authority authority;
  CommandGroupRegistry groups;
  ChannelStores channels;
  Dispatcher dispatcher;

 private:
  // Runs before `dispatcher` is made and after every member it refers to.
  DispatcherParts parts(CommandHandler program_commands) {
    register_program_groups(groups, channel_fetch_handler(channels));
    DispatcherParts p{key, authority, *url::parse(kFrontend),
                      [this](std::string_view group, CommandCall& call, Responder& responder) {
                        return groups.route(group, call, responder);
                      }};
    if (program_commands) p.program_commands = std::move(program_commands);
    return p;
  }
};

}  // namespace dornavik::bridge::test_support
