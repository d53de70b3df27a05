/*
 * Gives COM the entry point for making server objects and counts what clients hold on the library.
 * References to the factory are counted in the object itself, while LockServer counts in the
 * shared library state, so the two are independent. Neither count frees anything here when it
 * reaches zero.
 */
#include "server/class_factory.h"

#include "core/library_state.h"
#include "core/trace.h"
#include "server/server_lifetime.h"

STDMETHODIMP OPCClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) OPCClassFactory::AddRef() {
  // fetch_add returns the value before the change, so one is added to report the new count.
  return static_cast<ULONG>(refCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) OPCClassFactory::Release() {
  return static_cast<ULONG>(refCount_.fetch_sub(1, std::memory_order_relaxed) - 1);
}

STDMETHODIMP OPCClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return orv::TracedCall("IClassFactory", "CreateInstance", [&]() -> HRESULT {
    if (pUnkOuter != nullptr) {
      // The out-pointer is cleared on this path too, so a refused client does not keep a stale
      // value.
      if (ppv != nullptr) *ppv = nullptr;
      return CLASS_E_NOAGGREGATION;
    }
    return orv::CreateServerObject(riid, ppv);
  });
}

STDMETHODIMP OPCClassFactory::LockServer(BOOL fLock) {
  return orv::TracedCall("IClassFactory", "LockServer", [&]() -> HRESULT {
    orv::LibraryState& state = orv::Library();
    if (fLock) {
      state.factoryLockCount.fetch_add(1);
    } else {
      state.factoryLockCount.fetch_sub(1);
    }
    return S_OK;
  });
}
