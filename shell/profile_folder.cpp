#include "shell/profile_folder.hpp"

#include <string>

namespace dornavik::shell {

std::optional<std::filesystem::path> application_data_folder(
    const std::optional<std::filesystem::path>& base, std::string_view identifier) {
  if (!base || base->empty()) return std::nullopt;
  return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace dornavik::shell
