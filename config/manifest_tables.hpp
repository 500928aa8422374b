// The permission vocabulary of the shell's command groups and of the external opener, as data:
// for each manifest the commands it names and the members of its default set, in stored order.
// The permissions themselves follow from the commands by one rule (see manifests.cpp), and the
// command-group registry takes its command names from the same lists.
#pragma once

#include <span>
#include <string_view>

namespace dornavik::config {

struct ManifestSource {
  std::string_view key;                           // "core:window", "opener", ...
  std::span<const std::string_view> commands;     // sorted by name
  std::span<const std::string_view> default_set;  // permission names, in stored order
};

// Every manifest, ordered by key.
std::span<const ManifestSource> manifest_sources();

// The command names of one manifest; empty for a key no manifest has.
std::span<const std::string_view> manifest_commands(std::string_view manifest_key);

}  // namespace dornavik::config
