// The user's known folders and the web view's profile folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "shell/error.hpp"

namespace dornavik::shell::win32 {

// FOLDERID_LocalAppData for the current user; absent when the system names none.
std::optional<std::filesystem::path> local_app_data_folder();

// Something at `folder` (a folder, or even a plain file) is used as it is; otherwise the folder
// is created one missing component at a time. A creation failure is an input/output error.
std::expected<std::filesystem::path, Error> prepare_folder(const std::filesystem::path& folder);

}  // namespace dornavik::shell::win32
