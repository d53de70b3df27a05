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

 private:
  std::atomic<LONG> refCount_{0};
};
