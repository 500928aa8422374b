#include "shell/profile_folder.hpp"

#include <string>
#include <system_error>

namespace dornavik::shell {

std::optional<std::filesystem::path> application_data_folder(
    const std::optional<std::filesystem::path>& base, std::string_view identifier) {
  if (!base || base->empty()) return std::nullopt;
  return *base / std::filesystem::path(std::string(identifier));
}

std::expected<std::filesystem::path, Error> prepare_profile_folder(std::filesystem::path folder) {
  std::error_code status_error;
  // The attribute read alone decides: whatever stands there is handed on unexamined.
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, status_error))) return folder;
  std::error_code create_error;
  std::filesystem::create_directories(folder, create_error);
  if (create_error) {
    return std::unexpected(Error{"io error: failed to create the web view profile folder " +
                                 folder.string() + ": " + create_error.message()});
  }
  return folder;
}

}  // namespace dornavik::shell
