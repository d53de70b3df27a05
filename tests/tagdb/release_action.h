// A host object whose last Release calls back into the library, for the
// tests that check that stored values are released only after the library
// has finished with the record that held them and has released its lock.
#pragma once

#include <functional>

#include "core/library_state.h"

namespace orv::test {

// A host object whose last Release runs an action. It starts with the test's
// own reference; the test keeps its storage alive.
class ReleaseAction final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      ++finalReleases;
      lockHeldAtRelease = orv::Library().lock.heldByCurrentThread();
      if (action) action();
    }
    return left;
  }

  VARIANT asValue() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = this;
    return v;
  }

  std::function<void()> action;
  int finalReleases = 0;
  bool lockHeldAtRelease = false;

 private:
  ULONG references_ = 1;
};

}  // namespace orv::test
