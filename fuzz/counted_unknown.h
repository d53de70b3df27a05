// An interface object for the fuzz targets' values: it counts its references,
// so that a target can check that every copy it made and released gave back
// exactly the references it took. The count is atomic: the library may
// take and give back references on its own threads (event delivery).
#pragma once

#include <atomic>

#include "orvane/platform.h"

namespace orv::fuzz {

class CountedUnknown final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  ULONG references() const { return references_.load(); }

 private:
  std::atomic<ULONG> references_{1};  // the target's own
};

}  // namespace orv::fuzz
