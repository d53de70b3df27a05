// Small owners for what COM hands a client: interface references, task
// memory blocks and VARIANTs, each released on every path out; and text
// conversions between the console's UTF-8 and COM's UTF-16.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "orvane/opc.h"

namespace client {

using WString = std::basic_string<WCHAR>;

std::string Narrow(const WCHAR* text);
inline std::string Narrow(const WString& text) {
  return Narrow(text.c_str());
}
WString Widen(const std::string& text);

// Every string the enumerator still gives (it may be null: nothing to list),
// each freed after its copy.
std::vector<WString> TakeStrings(IEnumString* strings);

// One reference to an interface.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: drops what is held first.
  T** out() {
    reset();
    return &p_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A block of task memory the callee allocated (an array, a string).
template <typename T>
class TaskMemory {
 public:
  TaskMemory() = default;
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;
  ~TaskMemory() { CoTaskMemFree(p_); }
  T* get() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }
  T** out() {
    CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// A VARIANT cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }

 private:
  VARIANT v_;
};

// IUnknown for one of the client's sink objects (the callbacks it hands the
// server): it answers IUnknown and `Interface` (identified by `iid`), starts
// with the creator's reference and deletes itself with the last one.
template <typename Interface, const IID& iid>
class Sink : public Interface {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink() = default;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace client
