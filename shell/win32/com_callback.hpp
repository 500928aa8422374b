// WebView2's completion and event handlers as COM objects over C++ callables. Every handler
// interface of the SDK has one Invoke method; its parameters are taken from the interface.
#pragma once

#include <unknwn.h>

#include <utility>

#include "shell/win32/com_object.hpp"
#include "shell/win32/com_ptr.hpp"

namespace dornavik::shell::win32 {

namespace detail {

template <class Interface, class Fn, class Signature = decltype(&Interface::Invoke)>
class ComCallback;

template <class Interface, class Fn, class... Args>
class ComCallback<Interface, Fn, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  explicit ComCallback(Fn fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  ~ComCallback() override = default;
  Fn fn_;
};

}  // namespace detail

// A handler object of `Interface` whose Invoke calls `fn`; the caller holds its one reference.
// The interface's IID is the one its DORNAVIK_COM_INTERFACE names.
template <class Interface, class Fn>
ComPtr<Interface> make_callback(Fn fn) {
  return ComPtr<Interface>::adopt(new detail::ComCallback<Interface, Fn>(std::move(fn)));
}

}  // namespace dornavik::shell::win32
