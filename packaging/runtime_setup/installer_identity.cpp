#include "installer_identity.hpp"

#include <windows.h>

#include <array>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::runtime_setup {

namespace {

struct Identity {
  std::wstring_view company;
  std::wstring_view product;
};

// Both the Evergreen bootstrapper and the standalone runtime installer are Microsoft Edge
// Update's setup carrying the runtime; the runtime's own product name is taken as well. Any
// other Microsoft program, signed as validly, is not run.
constexpr std::array kRuntimeInstallers{
    Identity{L"Microsoft Corporation", L"Microsoft Edge Update"},
    Identity{L"Microsoft Corporation", L"Microsoft Edge WebView2 Runtime"},
};

struct Translation {
  WORD language;
  WORD code_page;
};

std::wstring_view value(const std::vector<BYTE>& info, Translation translation,
                        const wchar_t* name) {
  wchar_t path[64];
  std::swprintf(path, sizeof path / sizeof path[0], L"\\StringFileInfo\\%04x%04x\\%ls",
                translation.language, translation.code_page, name);
  void* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path, &text, &length) || text == nullptr || length == 0)
    return {};
  // The length counts the terminating null where there is one.
  std::wstring_view read(static_cast<const wchar_t*>(text), length);
  if (auto end = read.find(L'\0'); end != std::wstring_view::npos) read = read.substr(0, end);
  return read;
}

}  // namespace

bool is_runtime_installer(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return false;
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(file, 0, size, info.data())) return false;
  void* table = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &table, &length) ||
      table == nullptr)
    return false;
  const auto* translations = static_cast<const Translation*>(table);
  for (UINT i = 0; i < length / sizeof(Translation); ++i) {
    const std::wstring_view company = value(info, translations[i], L"CompanyName");
    const std::wstring_view product = value(info, translations[i], L"ProductName");
    for (const Identity& known : kRuntimeInstallers) {
      if (company == known.company && product == known.product) return true;
    }
  }
  return false;
}

}  // namespace dornavik::runtime_setup
