// A client written the way published OPC client code is written, against
// orvane/opc.h alone: it adds a group and an item, reads the item, reads the
// server status, advises a data-change sink and subscribes to events. It is
// compiled on both builds and never run: what it shows is that such code
// builds unchanged against Orvane's declarations (parameter types, out-pointer
// casts, task-memory results, the sink's overrides).
#include <type_traits>

#include "orvane/opc.h"

namespace orv::test::published_client {

// The client's sink for data changes, shutdown requests and events.
class ClientSink final : public IOPCDataCallback, public IOPCShutdown, public IOPCEventSink {
 public:
  // One override serves all three bases, each of which brings its own IUnknown. The casts matter
  // because each interface has its own vtable pointer inside the object: storing plain this in a
  // void* would not in general give the caller the interface it asked for.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown is answered with the same pointer as IOPCDataCallback. A direct cast to IUnknown
    // would be ambiguous among the three bases, and COM identity needs the same pointer each time.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      *ppv = static_cast<IOPCDataCallback*>(this);
    } else if (IsEqualIID(riid, IID_IOPCShutdown)) {
      *ppv = static_cast<IOPCShutdown*>(this);
    } else if (IsEqualIID(riid, IID_IOPCEventSink)) {
      *ppv = static_cast<IOPCEventSink*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Reached only on success, so a refused request leaves the count alone. The caller owes one
    // Release for the pointer it got.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // The count is copied to a local because references_ no longer exists after the delete. Deleting
  // this requires the object to come from new, as in NewClientSink.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                            FILETIME* pftTimeStamps, HRESULT* pErrors) override {
    // Both callbacks have the same parameters, so one loop handles subscribed changes and finished
    // reads.
    return OnReadComplete(dwTransid, hGroup, hrMasterquality, hrMastererror, dwCount, phClientItems, pvValues,
                          pwQualities, pftTimeStamps, pErrors);
  }
  STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount, OPCHANDLE*,
                              VARIANT* pvValues, WORD* pwQualities, FILETIME*, HRESULT* pErrors) override {
    for (DWORD i = 0; i < dwCount; ++i) {
      // The mask drops the detail bits of the quality word and leaves its main status for the
      // comparison.
      const bool good = (pwQualities[i] & OPC_QUALITY_MASK) == OPC_QUALITY_GOOD;
      // The type is checked before dblVal is read, because the variant's members share storage.
      // Later items overwrite earlier ones: good values 1.5 and 2.5 leave 2.5.
      if (SUCCEEDED(pErrors[i]) && good && pvValues[i].vt == VT_R8) lastValue_ = pvValues[i].dblVal;
    }
    return S_OK;
  }
  STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT hrMastererr, DWORD, OPCHANDLE*, HRESULT*) override {
    lastWrite_ = hrMastererr;
    return S_OK;
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

  STDMETHODIMP ShutdownRequest(LPCWSTR szReason) override {
    shutdownRequested_ = szReason != nullptr;
    return S_OK;
  }

  STDMETHODIMP OnEvent(OPCHANDLE, BOOL, BOOL, DWORD dwCount, ONEVENTSTRUCT* pEvents) override {
    for (DWORD i = 0; i < dwCount; ++i) {
      // Both bits are required, so simple and tracking events are passed over, and so are
      // conditions reported as inactive.
      if ((pEvents[i].dwEventType & OPC_CONDITION_EVENT) != 0 &&
          (pEvents[i].wNewState & OPC_CONDITION_ACTIVE) != 0)
        ++activeAlarms_;
    }
    return S_OK;
  }

 private:
  // Starts at 1, the reference that belongs to whoever called new.
  ULONG references_ = 1;
  double lastValue_ = 0.0;
  HRESULT lastWrite_ = S_OK;
  bool shutdownRequested_ = false;
  // Counts notifications, not distinct conditions: the same active condition reported twice adds
  // two.
  DWORD activeAlarms_ = 0;
};
// Holds only when no pure virtual is left, so a method missing from the sink stops the build here.
static_assert(!std::is_abstract<ClientSink>::value, "a client sink implements every published method");

// On success the caller owns the interface in *group. If AddGroup succeeds and AddItems fails,
// *group is still set and still the caller's to release. *item is written only when the item
// itself was accepted.
HRESULT AddGroupWithOneItem(IOPCServer* server, IOPCItemMgt** group, OPCHANDLE* item) {
  OPCHANDLE serverGroup = 0;
  DWORD revisedRate = 0;
  FLOAT deadband = 0.0f;
  HRESULT hr =
      server->AddGroup(OLESTR("Group1"), TRUE, 500, 1, nullptr, &deadband, LOCALE_SYSTEM_DEFAULT,
                       &serverGroup, &revisedRate, IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(group));
  if (FAILED(hr)) return hr;

  // These are writable arrays because the definition's string members are LPWSTR, to which a
  // literal doesn't convert. They must live until AddItems returns.
  WCHAR accessPath[] = OLESTR("");
  WCHAR itemId[] = OLESTR("Plant.Area1.Temperature");
  OPCITEMDEF definition = {};
  definition.szAccessPath = accessPath;
  definition.szItemID = itemId;
  definition.bActive = TRUE;
  definition.hClient = 1;
  definition.vtRequestedDataType = VT_R8;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  hr = (*group)->AddItems(1, &definition, &results, &errors);
  if (FAILED(hr)) return hr;
  // The call can succeed as a whole while its one item fails, so the item's own code is looked at
  // too. These two errors replace hr; after others hr keeps the result of AddItems.
  if (errors[0] == OPC_E_UNKNOWNITEMID || errors[0] == OPC_E_BADTYPE) hr = errors[0];
  if (SUCCEEDED(errors[0])) *item = results[0].hServer;
  // The blob is a separate allocation that only the result points to, so it is freed before the
  // array. CoTaskMemFree accepts null.
  CoTaskMemFree(results[0].pBlob);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return hr;
}

// *value is left untouched when the item failed or isn't a VT_R8, even if the returned code is a
// success, so the caller should set it beforehand.
HRESULT ReadFromCache(IOPCItemMgt* group, OPCHANDLE item, double* value) {
  IOPCSyncIO* syncIO = nullptr;
  HRESULT hr = group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&syncIO));
  if (FAILED(hr)) return hr;
  OPCITEMSTATE* states = nullptr;
  HRESULT* errors = nullptr;
  hr = syncIO->Read(OPC_DS_CACHE, 1, &item, &states, &errors);
  // Released before hr is tested, so both the failing and the succeeding path are covered by one
  // call.
  syncIO->Release();
  if (FAILED(hr)) return hr;
  if (SUCCEEDED(errors[0]) && states[0].vDataValue.vt == VT_R8) *value = states[0].vDataValue.dblVal;
  // Frees whatever the variant owns, such as a string, which freeing the array alone would not do.
  VariantClear(&states[0].vDataValue);
  CoTaskMemFree(states);
  CoTaskMemFree(errors);
  return hr;
}

HRESULT IsRunning(IOPCServer* server, bool* running) {
  OPCSERVERSTATUS* status = nullptr;
  const HRESULT hr = server->GetStatus(&status);
  if (FAILED(hr)) return hr;
  *running = status->dwServerState == OPC_STATUS_RUNNING;
  // The vendor string is its own allocation and is reachable only through status, so it goes
  // first.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  return hr;
}

HRESULT AdviseDataChanges(IUnknown* group, IOPCDataCallback* sink, DWORD* cookie) {
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = group->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(IID_IOPCDataCallback, &point);
  container->Release();
  if (FAILED(hr)) return hr;
  // Releasing the point afterwards doesn't end the connection. The cookie is what a later Unadvise
  // needs.
  hr = point->Advise(sink, cookie);
  point->Release();
  return hr;
}

HRESULT SubscribeToAlarms(IOPCEventServer* server, IOPCEventSubscriptionMgt** subscription) {
  DWORD revisedBufferTime = 0;
  DWORD revisedMaxSize = 0;
  HRESULT hr = server->CreateEventSubscription(TRUE, 1000, 0, 7, IID_IOPCEventSubscriptionMgt,
                                               reinterpret_cast<LPUNKNOWN*>(subscription), &revisedBufferTime,
                                               &revisedMaxSize);
  if (FAILED(hr)) return hr;
  // Asks for condition events of severity 1 to 1000. Each zero count with a null array means no
  // restriction by category, area or source.
  hr = (*subscription)->SetFilter(OPC_CONDITION_EVENT, 0, nullptr, 1, 1000, 0, nullptr, 0, nullptr);
  return hr == OPC_S_INVALIDBUFFERTIME ? S_OK : hr;
}

// The caller receives the initial reference and ends the sink's life with Release.
IOPCDataCallback* NewClientSink() {
  return new ClientSink;
}

}  // namespace orv::test::published_client
