// The IUnknown part of a sink a test hands to the server in another process.
// The sink lives on the test's stack, so its count starts at the test's own
// reference and only tells what the server (through the proxy/stub) still
// holds. Each sink's destructor calls CoDisconnectObject itself, before its
// own members go.
#pragma once

#include <windows.h>

#include <atomic>

namespace orv::xproc {

template <typename Interface, const IID* kInterfaceId>
class StackSink : public Interface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *kInterfaceId)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override { return --references; }

  std::atomic<ULONG> references{1};

 protected:
  ~StackSink() = default;
};

}  // namespace orv::xproc
