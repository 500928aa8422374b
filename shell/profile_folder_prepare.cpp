// Kept apart from the folder's name (profile_folder.cpp): the Windows platform makes its folders
// through the system, and a static link takes in std::filesystem's operations (with the file
// streams they carry, some 200 KB) only together with the file that calls them.
#include <string>
#include <system_error>

#include "shell/profile_folder.hpp"

namespace dornavik::shell {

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
