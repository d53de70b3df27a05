// A client's IOPCShutdown sink for tests: records each request, runs
// `onRequest` inside it and answers `result`; and the advice of such a sink on a connection.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "orvane/opc.h"

namespace orv::test {

class ShutdownSink final : public IOPCShutdown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCShutdown)) {
      AddRef();
      *ppv = static_cast<IOPCShutdown*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return otherInterfaces;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override {
    reason = szReason != nullptr ? szReason : OLESTR("<null>");
    ++requests;
    if (onRequest) onRequest();
    return result;
  }

  std::atomic<ULONG> refs{0};
  // What QueryInterface answers for any other interface (a proxy of a gone
  // client answers a disconnection).
  HRESULT otherInterfaces = E_NOINTERFACE;
  std::atomic<int> requests{0};
  std::basic_string<WCHAR> reason;
  std::function<void()> onRequest;
  HRESULT result = S_OK;
};

// Advises `sink` on the connection-point container of `connection` (any
// interface of a server object).
inline void AdviseShutdown(IUnknown* connection, ShutdownSink& sink) {
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
            S_OK);
  IConnectionPoint* point = nullptr;
  const HRESULT found = container->FindConnectionPoint(IID_IOPCShutdown, &point);
  container->Release();
  ASSERT_EQ(found, S_OK);
  DWORD cookie = 0;
  EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
  point->Release();
}

}  // namespace orv::test
