#include "download.hpp"

#include <objbase.h>
#include <urlmon.h>

#include <cwctype>

namespace dornavik::runtime_setup {

bool is_https(const wchar_t* address) {
  constexpr wchar_t scheme[] = L"https://";
  for (const wchar_t c : scheme) {
    if (c == L'\0') return *address != L'\0' && *address != L'/';
    if (std::towlower(*address) != c) return false;
    ++address;
  }
  return false;
}

namespace {

struct Request {
  const wchar_t* address;
  const wchar_t* file;
  HRESULT result = E_FAIL;
};

DWORD WINAPI fetch(void* parameter) {
  auto* request = static_cast<Request*>(parameter);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  request->result = URLDownloadToFileW(nullptr, request->address, request->file, 0, nullptr);
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace

Outcome download(const wchar_t* address, const wchar_t* file, DWORD limit_ms) {
  if (!is_https(address)) return Outcome::address_not_https;
  // A stale file of an earlier run must not pass for this download.
  DeleteFileW(file);
  Request request{address, file};
  HANDLE thread = CreateThread(nullptr, 0, fetch, &request, 0, nullptr);
  if (thread == nullptr) return Outcome::download_failed;
  if (WaitForSingleObject(thread, limit_ms) != WAIT_OBJECT_0) {
    // The download thread cannot be stopped from outside; the process ends instead, without
    // waiting for its libraries' clean-up, which could wait on that very thread.
    DeleteFileW(file);
    TerminateProcess(GetCurrentProcess(), exit_code(Outcome::download_timed_out));
  }
  CloseHandle(thread);
  if (FAILED(request.result) || GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES)
    return Outcome::download_failed;
  return Outcome::ok;
}

}  // namespace dornavik::runtime_setup
