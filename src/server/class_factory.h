// The class factory the library registers with COM under the host's class
// identifier: one server object per CreateInstance.
#pragma once

#include "com/com_object.h"
#include "com/owner_object.h"
#include "orvane/platform.h"

class OPCClassFactory final : public orv::OwnerObject<OPCClassFactory, IClassFactory> {
 public:
  // IUnknown and IClassFactory, both the factory itself.
  static const orv::InterfaceEntry<OPCClassFactory> kInterfaces[2];

  OPCClassFactory() = default;
  // The library makes one factory and destroys it itself at teardown;
  // reference counting never frees it (OwnerObject's hooks do nothing for
  // it, and it takes no hold).
  ~OPCClassFactory() = default;

  // Over kInterfaces: a null ppv is E_INVALIDARG, any other IID
  // E_NOINTERFACE with *ppv cleared.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  // A non-null pUnkOuter is CLASS_E_NOAGGREGATION; otherwise CreateServerObject.
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  // Counts in factoryLockCount; S_OK.
  STDMETHOD(LockServer)(BOOL fLock) override;

  // True while anybody holds a reference: COM while the factory is
  // registered, a client that got it from COM.
  bool referenced() const { return refCount() > 0; }
};
