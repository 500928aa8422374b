// Stands in for WebView2Loader.dll in the runtime check's tests. Built three ways: a runtime is
// installed (its version comes back), none is, and a loader without the function at all; and a
// fourth, with the fake runtime itself (fake_runtime_scenarios.cpp), whose runtime check starts
// watching the thread's COM apartment, as the real runtime's rule needs.
#include <windows.h>

#include <objbase.h>

#include <cstring>

#ifdef FAKE_WATCHES_APARTMENT
namespace dornavik::shell::webview2::fake {
void watch_apartment();
}
#endif

#if defined(FAKE_RUNTIME_VERSION) || defined(FAKE_NO_RUNTIME)
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = nullptr;
#ifdef FAKE_WATCHES_APARTMENT
  dornavik::shell::webview2::fake::watch_apartment();
#endif
#ifdef FAKE_RUNTIME_VERSION
  const wchar_t text[] = FAKE_RUNTIME_VERSION;
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof text));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text, sizeof text);
  *version = copy;
  return S_OK;
#else
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
#endif
}
#endif

extern "C" __declspec(dllexport) int fake_loader_marker() {
  return 1;
}
