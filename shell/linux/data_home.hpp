// The Linux counterpart of the local application data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace dornavik::shell::linux_platform {

using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// $XDG_DATA_HOME when it is an absolute path (the base-directory rules ignore a relative one),
// else $HOME/.local/share, else the account's home folder from the user database, else none.
std::optional<std::filesystem::path> data_home(const EnvironmentReader& environment);
std::optional<std::filesystem::path> data_home();

}  // namespace dornavik::shell::linux_platform
