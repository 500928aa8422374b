#include "shell/win32/folders.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "shell/win32/owned.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {

namespace {

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Error creation_failed(const std::filesystem::path& folder, DWORD code) {
  return Error{"io error: failed to create the web view profile folder " +
               to_utf8(folder.wstring()) + ": " + describe_error(code)};
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &found);
  // The system hands over its allocation even on failure; it is freed either way.
  CoTaskMem<wchar_t> owned(found);
  if (FAILED(result) || found == nullptr || *found == L'\0') return std::nullopt;
  return std::filesystem::path(std::wstring(found));
}

std::expected<std::filesystem::path, Error> prepare_folder(const std::filesystem::path& folder) {
  // The attribute read alone decides: whatever stands there is handed on unexamined.
  if (exists(folder.wstring())) return folder;

  // Every ancestor up to the first that exists, nearest last, then each created in turn.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path step = folder; !step.empty(); step = step.parent_path()) {
    if (exists(step.wstring())) break;
    missing.push_back(step);
    if (step == step.root_path() || step.parent_path() == step) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->wstring().c_str(), nullptr)) {
      const DWORD code = GetLastError();
      // Made by someone else in the meantime: just as good.
      if (code == ERROR_ALREADY_EXISTS && exists(it->wstring())) continue;
      return std::unexpected(creation_failed(folder, code));
    }
  }
  return folder;
}

}  // namespace dornavik::shell::win32
