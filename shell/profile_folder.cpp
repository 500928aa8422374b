#include "shell/profile_folder.hpp"

#include <string>

namespace dornavik::shell {

std::optional<FolderPath> application_data_folder(const std::optional<FolderPath>& base,
                                                  std::string_view identifier) {
  if (!base || base->empty()) return std::nullopt;
  // The identifier is ASCII (a reverse domain name).
  return join_ascii(*base, identifier);
}

}  // namespace dornavik::shell
