// Owning wrappers for the system's handles: each is released by its own function exactly once,
// on every path, when the wrapper goes out of scope.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <type_traits>

namespace dornavik::shell::win32 {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T handle) const noexcept {
    static_cast<void>(Release(handle));
  }
};

// `Handle` is the system's pointer-like handle type; a null handle owns nothing.
template <typename Handle, auto Release>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, ReleaseWith<Release>>;

using OwnedHandle = Owned<HANDLE, &CloseHandle>;
using OwnedModule = Owned<HMODULE, &FreeLibrary>;
using OwnedIcon = Owned<HICON, &DestroyIcon>;
using OwnedBitmap = Owned<HBITMAP, &DeleteObject>;
using OwnedMemoryDc = Owned<HDC, &DeleteDC>;
using OwnedWindow = Owned<HWND, &DestroyWindow>;

// Memory the system allocated with CoTaskMemAlloc for the caller (known-folder paths, version
// texts, item id lists).
template <typename T>
using CoTaskMem = Owned<T*, &CoTaskMemFree>;

// A device context borrowed from a window (null: the screen) and given back to it.
class ScreenDc {
 public:
  explicit ScreenDc(HWND window = nullptr) : window_(window), dc_(GetDC(window)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// COM for the calling thread, given back when the scope ends if this scope started it. A thread
// already in another apartment keeps it; COM is usable there all the same.
class ComScope {
 public:
  ComScope()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // False only when COM could not be started at all on this thread.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace dornavik::shell::win32
