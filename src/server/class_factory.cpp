/*
 * Makes server objects for COM through CreateServerObject and keeps the count of LockServer calls
 * in the shared library state.
 */
#include "server/class_factory.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "server/server_lifetime.h"

// Both identifiers lead to the same IClassFactory pointer, which keeps the factory's COM identity
// single.
const orv::InterfaceEntry<OPCClassFactory> OPCClassFactory::kInterfaces[2] = {
    {&IID_IUnknown, orv::SelfAs<OPCClassFactory, IClassFactory>},
    {&IID_IClassFactory, orv::SelfAs<OPCClassFactory, IClassFactory>},
};

STDMETHODIMP OPCClassFactory::QueryInterface(REFIID riid, void** ppv) {
  return orv::QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
}

STDMETHODIMP OPCClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return orv::TracedCall("IClassFactory", "CreateInstance", [&]() -> HRESULT {
    if (pUnkOuter != nullptr) {
      // A refused caller finds null in its pointer, not an old value.
      orv::ClearOutputs(ppv);
      return CLASS_E_NOAGGREGATION;
    }
    return orv::CreateServerObject(riid, ppv);
  });
}

STDMETHODIMP OPCClassFactory::LockServer(BOOL fLock) {
  return orv::TracedCall("IClassFactory", "LockServer", [&]() -> HRESULT {
    orv::LibraryState& state = orv::Library();
    if (fLock) {
      // Counted atomically, so LockServer does not take the global lock.
      state.factoryLockCount.fetch_add(1);
    } else {
      state.factoryLockCount.fetch_sub(1);
    }
    return S_OK;
  });
}
