// The program's page bridge for tests, fuzz targets and benchmarks: the shell's own Bridge over
// the compiled-in manifests with chosen permission tables, with the opener's group added as the
// opener plugin adds it, so all ten command groups are in place.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/bridge.hpp"
#include "config/authority.hpp"
#include "config/manifests.hpp"
#include "url/url.hpp"

namespace dornavik::test_support {

inline constexpr std::string_view kFrontend = "https://dornavik.example/";

struct ProgramBridge {
  explicit ProgramBridge(bridge::InvokeKey invoke_key = bridge::InvokeKey::from_bytes({}),
                         config::CommandTable allowed = {}, bool has_app_manifest = false,
                         bridge::CommandHandler program_commands = {})
      : authority(config::build_manifests(), std::move(allowed), {}, has_app_manifest),
        bridge(parts(std::move(invoke_key), std::move(program_commands))) {
    bridge::register_opener_group(bridge.groups());
  }

  // How many lines the bridge logged, and the last of them. Only the last is kept, so that a
  // fuzz target's millions of calls do not pile lines up.
  struct Logged {
    std::size_t count = 0;
    std::string last;
  };
  Logged logged() const {
    std::lock_guard guard(log_lock_);
    return log_;
  }

  config::Authority authority;

 private:
  mutable std::mutex log_lock_;
  Logged log_;

 public:
  bridge::Bridge bridge;
  const bridge::InvokeKey& key = bridge.invoke_key();
  bridge::ChannelStores& channels = bridge.channels();
  bridge::InvokeHandler& dispatcher = bridge.dispatcher();

 private:
  bridge::BridgeParts parts(bridge::InvokeKey invoke_key, bridge::CommandHandler program_commands) {
    bridge::BridgeParts p{std::move(invoke_key), authority, *url::parse(kFrontend)};
    if (program_commands) p.program_commands = std::move(program_commands);
    p.log = [this](std::string_view line) {
      std::lock_guard guard(log_lock_);
      ++log_.count;
      log_.last = line;
    };
    return p;
  }
};

}  // namespace dornavik::test_support
