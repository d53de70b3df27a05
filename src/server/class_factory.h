// The class factory the library registers with COM under the host's class
// identifier: one server object per CreateInstance.
#pragma once

#include <atomic>

#include "orvane/platform.h"

class OPCClassFactory final : public IClassFactory {
 public:
  OPCClassFactory() = default;
  OPCClassFactory(const OPCClassFactory&) = delete;
  OPCClassFactory& operator=(const OPCClassFactory&) = delete;
  // The library makes one factory and destroys it itself at teardown;
  // reference counting never frees it.
  ~OPCClassFactory() = default;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  // A non-null pUnkOuter is CLASS_E_NOAGGREGATION; otherwise CreateServerObject.
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  // Counts in factoryLockCount; S_OK.
  STDMETHOD(LockServer)(BOOL fLock) override;

  // True while anybody holds a reference: COM while the factory is
  // registered, a client that got it from COM.
  bool referenced() const { return refCount_.load() > 0; }

 private:
  std::atomic<LONG> refCount_{0};
};
