#include "shell/win32/webview2/webview2_loader.hpp"

#include <string_view>
#include <utility>

#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::webview2 {

using win32::CoTaskMem;
using win32::OwnedModule;
using win32::to_utf8;

namespace {

constexpr wchar_t kLoaderFile[] = L"WebView2Loader.dll";
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

}  // namespace

std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut short: a long path; try again with room for it.
    path.resize(path.size() * 2);
  }
  const auto cut = path.find_last_of(L"\\/");
  path.resize(cut == std::wstring::npos ? 0 : cut);
  return path;
}

std::optional<WebView2Loader> WebView2Loader::load(const std::wstring& path) {
  // A full path, and the loader's own dependencies looked up beside it.
  OwnedModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) return std::nullopt;
  return WebView2Loader(std::move(module));
}

std::optional<WebView2Loader> WebView2Loader::beside_executable() {
  const auto folder = executable_folder();
  if (folder.empty()) return std::nullopt;
  return load(folder + L"\\" + kLoaderFile);
}

FARPROC WebView2Loader::function(const char* name) const {
  return GetProcAddress(module_.get(), name);
}

std::optional<std::string> WebView2Loader::runtime_version() const {
  auto get_version = reinterpret_cast<BrowserVersionFn>(
      reinterpret_cast<void*>(function("GetAvailableCoreWebView2BrowserVersionString")));
  if (get_version == nullptr) return std::nullopt;
  wchar_t* version = nullptr;
  const HRESULT result = get_version(nullptr, &version);
  CoTaskMem<wchar_t> owned(version);
  if (FAILED(result) || version == nullptr || *version == L'\0') return std::nullopt;
  return to_utf8(std::wstring_view(version));
}

}  // namespace dornavik::shell::webview2
