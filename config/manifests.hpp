// Permission manifests: the named permissions of each command group and of the external
// opener, against which capabilities are expressed. This program grants nothing, so after
// start-up nothing consults them; they are carried in full as the vocabulary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dornavik::config {

struct Permission {
  std::optional<std::uint64_t> version;  // absent everywhere
  std::string identifier;                // the permission name, equal to its key in the manifest
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;  // target names; absent: every platform
};

struct DefaultSet {
  std::string identifier = "default";
  std::string description;
  std::vector<std::string> permissions;  // names, or "manifest:permission" across manifests
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::optional<DefaultSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Manifest key ("core:window", "opener") to manifest, ordered by key.
using Manifests = std::map<std::string, Manifest, std::less<>>;

// The command name with every "_" replaced by "-": set_title -> "set-title".
std::string dashed_name(std::string_view command);

// The 11 manifests of the shell's groups and the external opener.
Manifests build_manifests();

}  // namespace dornavik::config
