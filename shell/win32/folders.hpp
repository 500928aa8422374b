// The user's known folders and the web view's profile folder.
#pragma once

#include <expected>
#include <optional>

#include "shell/error.hpp"
#include "shell/folder_path.hpp"

namespace dornavik::shell::win32 {

// FOLDERID_LocalAppData for the current user; absent when the system names none.
std::optional<FolderPath> local_app_data_folder();

// Something at `folder` (a folder, or even a plain file) is used as it is; otherwise the folder
// is created one missing component at a time. A creation failure is an input/output error.
std::expected<FolderPath, Error> prepare_folder(const FolderPath& folder);

}  // namespace dornavik::shell::win32
