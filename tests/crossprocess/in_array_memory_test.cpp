// [in] arrays that rpcrt4 copies out of the request (arrays of OPCITEMDEF,
// VARIANT, strings, events) are freed once the call has been served: calls
// through orvane_ps.dll's proxy and stub, repeated, leave the heaps of the
// process that serves them where the first call left them. The serving side
// here is an object in this process's multithreaded apartment, called from a
// single-threaded apartment of another thread, so that the stub runs in this
// process and its heaps can be walked.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "orvane/opc.h"

namespace orv::xproc {
namespace {

// Bytes in busy blocks of every heap of this process: what is allocated and
// not freed, whoever allocated it.
double HeapBusyBytes() {
  double bytes = 0;
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD h = 0; h < count && h < 64; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[h], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
    }
    HeapUnlock(heaps[h]);
  }
  return bytes;
}

// The busy bytes once the heaps have settled: the stub's thread frees a
// call's request buffer after it has sent the reply, so for a moment after
// a call returns here that buffer (about a megabyte at 10,000 IDs) may still
// be busy. The lowest of a few samples taken 20 ms apart leaves it out; an
// array that is never freed stays in every sample.
double SettledHeapBusyBytes() {
  double lowest = HeapBusyBytes();
  for (int sample = 0; sample < 10; ++sample) {
    Sleep(20);
    const double bytes = HeapBusyBytes();
    if (bytes < lowest) lowest = bytes;
  }
  return lowest;
}

// Takes every call and answers E_FAIL with no results: the arrays the stub
// made for the call are all there is to free.
class RefusingItemMgt final : public IOPCItemMgt {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCItemMgt)) {
      *ppv = static_cast<IOPCItemMgt*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP AddItems(DWORD, OPCITEMDEF*, OPCITEMRESULT** results, HRESULT** errors) override {
    return Refuse(results, errors);
  }
  STDMETHODIMP ValidateItems(DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT** results, HRESULT** errors) override {
    return Refuse(results, errors);
  }
  STDMETHODIMP RemoveItems(DWORD, OPCHANDLE*, HRESULT** errors) override { return Refuse(nullptr, errors); }
  STDMETHODIMP SetActiveState(DWORD, OPCHANDLE*, BOOL, HRESULT** errors) override {
    return Refuse(nullptr, errors);
  }
  STDMETHODIMP SetClientHandles(DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT** errors) override {
    return Refuse(nullptr, errors);
  }
  STDMETHODIMP SetDatatypes(DWORD, OPCHANDLE*, VARTYPE*, HRESULT** errors) override {
    return Refuse(nullptr, errors);
  }
  STDMETHODIMP CreateEnumerator(REFIID, IUnknown** unknown) override {
    *unknown = nullptr;
    return E_FAIL;
  }

 private:
  static HRESULT Refuse(OPCITEMRESULT** results, HRESULT** errors) {
    if (results != nullptr) *results = nullptr;
    *errors = nullptr;
    return E_FAIL;
  }
};

TEST(InArrayMemory, ItemDefinitionArraysAreFreedAfterTheCall) {
  constexpr int kIds = 10000;
  constexpr int kCalls = 5;
  RefusingItemMgt object;
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IOPCItemMgt, &object, &stream), S_OK);

  std::vector<std::wstring> ids;
  for (int i = 0; i < kIds; ++i) ids.push_back(L"Nowhere.Signal" + std::to_wstring(i));
  std::vector<OPCITEMDEF> defs(kIds);
  for (int i = 0; i < kIds; ++i) {
    defs[i] = OPCITEMDEF{};
    defs[i].szItemID = &ids[i][0];
    defs[i].bActive = TRUE;
  }
  HRESULT firstAdd = S_OK;
  HRESULT firstValidate = S_OK;
  double afterFirst = 0;
  double afterLast = 0;
  std::thread client([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IOPCItemMgt* proxy = nullptr;
    if (SUCCEEDED(
            CoGetInterfaceAndReleaseStream(stream, IID_IOPCItemMgt, reinterpret_cast<void**>(&proxy)))) {
      for (int call = 0; call < kCalls; ++call) {
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT add = proxy->AddItems(kIds, defs.data(), &results, &errors);
        const HRESULT validate = proxy->ValidateItems(kIds, defs.data(), FALSE, &results, &errors);
        if (call == 0) {
          firstAdd = add;
          firstValidate = validate;
          afterFirst = SettledHeapBusyBytes();
        }
      }
      afterLast = SettledHeapBusyBytes();
      proxy->Release();
    }
    CoUninitialize();
  });
  client.join();
  // The call reached the object through the stub and came back with its
  // answer.
  EXPECT_EQ(firstAdd, E_FAIL);
  EXPECT_EQ(firstValidate, E_FAIL);
  // An array left behind is 48 bytes per ID and call, 3.8 MB here.
  EXPECT_LT(afterLast - afterFirst, 10000.0)
      << "bytes left per call: " << (afterLast - afterFirst) / (kCalls - 1);
}

}  // namespace
}  // namespace orv::xproc
