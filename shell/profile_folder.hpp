// Where a web view keeps its profile (cookies, storage, caches) from one run to the next.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/error.hpp"
#include "shell/folder_path.hpp"

namespace dornavik::shell {

// The application's local-data folder: `base` then one component, the identifier. Absent when
// the system names no base folder.
std::optional<FolderPath> application_data_folder(const std::optional<FolderPath>& base,
                                                  std::string_view identifier);

// Uses the folder as it is when something exists at that path (even a plain file: what happens
// then is the web view's concern); otherwise creates it with every missing parent. A creation
// failure is an input/output error.
std::expected<std::filesystem::path, Error> prepare_profile_folder(std::filesystem::path folder);

}  // namespace dornavik::shell
