// IUnknown written once for every COM object the shell makes: the reference count and the
// interface lookup of an object implementing the listed interfaces.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <type_traits>

namespace dornavik::shell::win32 {

// The IID of a COM interface a ComObject may list. Left undefined: an interface nobody gave its
// IID (DORNAVIK_COM_INTERFACE) does not compile, instead of answering QueryInterface wrongly.
template <class Interface>
struct ComInterface;

// Pairs `Interface` with the IID its SDK declares as IID_<Interface>. Used at namespace scope
// inside dornavik::shell::win32.
#define DORNAVIK_COM_INTERFACE(Interface)               \
  template <>                                           \
  struct ComInterface<Interface> {                      \
    static const IID& iid() { return IID_##Interface; } \
  }

// The base of a COM object implementing `Interfaces...` (each derived from IUnknown). Created
// holding one reference, for the ComPtr that adopts it; deleted when the last is released, from
// whichever thread that is. QueryInterface answers IUnknown and each listed interface.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
  static_assert((std::is_base_of_v<IUnknown, First> && ... && std::is_base_of_v<IUnknown, Rest>),
                "a COM object implements interfaces derived from IUnknown");

 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // One IUnknown for the object whichever interface is asked: COM compares identities by it.
    if (IsEqualIID(riid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!(offer<First>(riid, object) || ... || offer<Rest>(riid, object))) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // Every thread's writes to the object happen before the one that deletes it.
    ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  template <class Interface>
  bool offer(REFIID riid, void** object) {
    if (!IsEqualIID(riid, ComInterface<Interface>::iid())) return false;
    *object = static_cast<Interface*>(this);
    return true;
  }

  std::atomic<ULONG> references_{1};
};

}  // namespace dornavik::shell::win32
