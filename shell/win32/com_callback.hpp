// WebView2's completion and event handlers as COM objects over C++ callables. Every handler
// interface of the SDK has one Invoke method; its parameters are taken from the interface.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <utility>

#include "shell/win32/com_ptr.hpp"

namespace dornavik::shell::win32 {

namespace detail {

template <class Interface, class Fn, class Signature = decltype(&Interface::Invoke)>
class ComCallback;

template <class Interface, class Fn, class... Args>
class ComCallback<Interface, Fn, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  ComCallback(const IID& iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ~ComCallback() = default;
  const IID& iid_;
  Fn fn_;
  std::atomic<ULONG> references_{1};
};

}  // namespace detail

// A handler object of `Interface` whose Invoke calls `fn`; the caller holds its one reference.
template <class Interface, class Fn>
ComPtr<Interface> make_callback(const IID& iid, Fn fn) {
  return ComPtr<Interface>::adopt(new detail::ComCallback<Interface, Fn>(iid, std::move(fn)));
}

}  // namespace dornavik::shell::win32
