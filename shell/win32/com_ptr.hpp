// An owning reference to a COM object: one AddRef taken, one Release given back, on every path.
#pragma once

#include <unknwn.h>

#include <utility>

namespace dornavik::shell::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a reference of its own.
  explicit ComPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  // Adopts the reference a COM call handed out (an out parameter, a new object).
  static ComPtr adopt(T* object) {
    ComPtr pointer;
    pointer.object_ = object;
    return pointer;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // For an out parameter: whatever was held is released first, so nothing leaks on reuse.
  T** put() {
    reset();
    return &object_;
  }

  // Another interface of the same object, or empty when the object does not offer it.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (object_ && FAILED(object_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace dornavik::shell::win32
