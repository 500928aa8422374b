#include "shell/win32/system_opener.hpp"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "shell/external_schemes.hpp"
#include "shell/win32/owned.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::win32 {

namespace {

Error refused(std::string_view why) {
  return Error{std::string(why), static_cast<int>(ERROR_ACCESS_DENIED)};
}

Error system_failure(std::string_view what, DWORD code) {
  return Error{std::string(what) + ": " + describe_error(code), static_cast<int>(code)};
}

bool is_real_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::expected<void, Error> show_folder(const std::wstring& path) {
  std::wstring absolute(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(absolute.size()),
                                          absolute.data(), nullptr);
    if (length == 0) return std::unexpected(system_failure("GetFullPathNameW", GetLastError()));
    if (length < absolute.size()) {
      absolute.resize(length);
      break;
    }
    absolute.resize(length);
  }
  CoTaskMem<ITEMIDLIST> item(ILCreateFromPathW(absolute.c_str()));
  if (!item) return std::unexpected(system_failure("ILCreateFromPathW", ERROR_FILE_NOT_FOUND));
  PCUITEMID_CHILD select[] = {item.get()};
  const HRESULT result = SHOpenFolderAndSelectItems(item.get(), 1, select, 0);
  if (FAILED(result)) {
    return std::unexpected(
        Error{"SHOpenFolderAndSelectItems: " + describe_hresult(result), static_cast<int>(result)});
  }
  return {};
}

std::expected<void, Error> shell_execute(const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // An address the system cannot open fails here, with no message box of the system's.
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;  // the default action for the address
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    return std::unexpected(system_failure("ShellExecuteExW", GetLastError()));
  }
  return {};
}

bool is_scheme_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_scheme_char(char c) {
  return is_scheme_start(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> address_scheme(std::string_view address) {
  if (address.empty() || !is_scheme_start(address.front())) return std::nullopt;
  std::string scheme;
  for (char c : address) {
    if (c == ':') return scheme;
    if (!is_scheme_char(c)) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return std::nullopt;
}

std::expected<void, Error> SystemOpener::open(std::string_view address,
                                              std::optional<std::string_view> program) {
  // The system takes the text up to its first null character; what follows would go unseen.
  if (address.find('\0') != std::string_view::npos) {
    return std::unexpected(refused("the address holds a null character"));
  }
  std::wstring wide = to_wide(address);
  if (!program && is_real_directory(wide)) {
    return hand_out([wide] { return show_folder(wide); });
  }

  const auto scheme = address_scheme(address);
  if (!scheme || !is_handed_out_scheme(*scheme)) {
    return std::unexpected(refused("only web, mail and telephone addresses are handed out"));
  }
  if (!program) return hand_out([wide] { return shell_execute(wide, L""); });
  // The address becomes the program's one argument; a quote inside it could end that argument
  // early and smuggle in others.
  if (address.find('"') != std::string_view::npos) {
    return std::unexpected(refused("the address holds a quotation mark"));
  }
  if (program->find('\0') != std::string_view::npos) {
    return std::unexpected(refused("the program name holds a null character"));
  }
  return hand_out([file = to_wide(*program), parameters = L"\"" + wide + L"\""] {
    return shell_execute(file, parameters);
  });
}

std::expected<void, Error> SystemOpener::hand_out(
    std::function<std::expected<void, Error>()> work) {
  auto run = [work = std::move(work)]() -> std::expected<void, Error> {
    // The shell's folder view and its execution both want COM on the calling thread.
    ComScope com;
    if (!com.usable()) {
      return std::unexpected(Error{"CoInitializeEx: " + describe_hresult(com.result()),
                                   static_cast<int>(com.result())});
    }
    return work();
  };
  if (!later_) return run();
  // Its failure has no one to go back to: the caller has moved on.
  later_([run = std::move(run)] { static_cast<void>(run()); });
  return {};
}

}  // namespace dornavik::shell::win32
