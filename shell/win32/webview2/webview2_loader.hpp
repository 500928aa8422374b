// Microsoft's WebView2Loader.dll, loaded from beside the executable at run time: its static
// library is built for MSVC and cannot be linked by mingw-w64, and loading it ourselves turns a
// missing loader into the missing-runtime path instead of the system's "DLL not found" box.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "shell/win32/owned.hpp"

namespace dornavik::shell::webview2 {

// The folder holding the running executable.
std::wstring executable_folder();

class WebView2Loader {
 public:
  // The loader at `path`; absent when it cannot be loaded.
  static std::optional<WebView2Loader> load(const std::wstring& path);
  static std::optional<WebView2Loader> beside_executable();

  // The installed runtime's version through GetAvailableCoreWebView2BrowserVersionString; absent
  // when the loader lacks the function, finds no runtime, or fails.
  std::optional<std::string> runtime_version() const;
  // A function of the loader by name, for the host's environment creation; null if absent.
  FARPROC function(const char* name) const;

 private:
  explicit WebView2Loader(win32::OwnedModule module) : module_(std::move(module)) {}
  win32::OwnedModule module_;
};

}  // namespace dornavik::shell::webview2
