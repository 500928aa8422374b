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

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

std::wstring without_trailing_separators(std::wstring path) {
  while (!path.empty() && is_separator(path.back())) path.pop_back();
  return path;
}

// The folder one level up; empty above a root ("C:\\", "C:", a name alone).
std::wstring parent_of(const std::wstring& path) {
  const std::wstring trimmed = without_trailing_separators(path);
  const auto cut = trimmed.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  std::wstring parent = without_trailing_separators(trimmed.substr(0, cut));
  // A drive's root keeps its separator: "C:" alone names the drive's current folder.
  if (parent.empty() || parent.back() == L':') parent += L'\\';
  return parent == path ? std::wstring() : parent;
}

Error creation_failed(const FolderPath& folder, DWORD code) {
  return Error{"io error: failed to create the web view profile folder " +
               to_utf8(folder.native()) + ": " + describe_error(code)};
}

}  // namespace

std::optional<FolderPath> local_app_data_folder() {
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &found);
  // The system hands over its allocation even on failure; it is freed either way.
  CoTaskMem<wchar_t> owned(found);
  if (FAILED(result) || found == nullptr || *found == L'\0') return std::nullopt;
  return FolderPath(std::wstring(found));
}

std::expected<FolderPath, Error> prepare_folder(const FolderPath& folder) {
  // The attribute read alone decides: whatever stands there is handed on unexamined.
  if (exists(folder.native())) return folder;

  // Every ancestor up to the first that exists, nearest last, then each created in turn.
  std::vector<std::wstring> missing;
  for (std::wstring step = without_trailing_separators(folder.native()); !step.empty();
       step = parent_of(step)) {
    if (exists(step)) break;
    missing.push_back(step);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->c_str(), nullptr)) {
      const DWORD code = GetLastError();
      // Made by someone else in the meantime: just as good.
      if (code == ERROR_ALREADY_EXISTS && exists(*it)) continue;
      return std::unexpected(creation_failed(folder, code));
    }
  }
  return folder;
}

}  // namespace dornavik::shell::win32
