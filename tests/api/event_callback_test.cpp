// A host's event-callback object as a host builds it: derived from
// CQzAExCallback in the host's own code (this program links only the Orvane
// library), installed with SetAEServerCallback, and called by the library
// through its table of virtual functions when a client calls the server. The
// slot order is the contract between the two compilers, so it is checked
// slot by slot, and through the library for an early and a late slot.
#include "orvane/orvane_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/vtable_slot.h"

namespace {

using orv::test::SlotCase;
using orv::test::SlotOf;

// The same identifier goes to InitOrvane and to CoGetClassObject below; if the two differed, COM
// would find no factory for the class.
constexpr CLSID kEventsClassId = {
    0x6C0E5A21, 0x3F7B, 0x4D18, {0x9A, 0x42, 0x15, 0xE8, 0x7C, 0x3D, 0xB0, 0x61}};

// The host's compiler lays out the table here and the library's compiler calls by position, so
// each row pins one virtual function to one number. Inserting or moving a virtual in
// CQzAExCallback shifts all those after it: a new one placed before GetStatus, for example, would
// make a call meant for slot 1 land in the new function.
TEST(EventCallbackTest, OperationsSitInTheirSlots) {
  using C = CQzAExCallback;
  const SlotCase cases[] = {
      {"Destroy", SlotOf(&C::Destroy), 0},
      {"GetStatus", SlotOf(&C::GetStatus), 1},
      {"QueryAvailableFilters", SlotOf(&C::QueryAvailableFilters), 2},
      {"QueryEventCategories", SlotOf(&C::QueryEventCategories), 3},
      {"QueryConditionNames", SlotOf(&C::QueryConditionNames), 4},
      {"QuerySubConditionNames", SlotOf(&C::QuerySubConditionNames), 5},
      {"QuerySourceConditions", SlotOf(&C::QuerySourceConditions), 6},
      {"QueryEventAttributes", SlotOf(&C::QueryEventAttributes), 7},
      {"TranslateToItemIDs", SlotOf(&C::TranslateToItemIDs), 8},
      {"GetConditionState", SlotOf(&C::GetConditionState), 9},
      {"EnableConditionByArea", SlotOf(&C::EnableConditionByArea), 10},
      {"EnableConditionBySource", SlotOf(&C::EnableConditionBySource), 11},
      {"DisableConditionByArea", SlotOf(&C::DisableConditionByArea), 12},
      {"DisableConditionBySource", SlotOf(&C::DisableConditionBySource), 13},
      {"AckCondition", SlotOf(&C::AckCondition), 14},
      {"CreateAreaBrowser", SlotOf(&C::CreateAreaBrowser), 15},
      {"SetEventSubscriptionFilter", SlotOf(&C::SetEventSubscriptionFilter), 16},
      {"GetEventSubscriptionFilter", SlotOf(&C::GetEventSubscriptionFilter), 17},
      {"SelectEventSubscriptionReturnedAttributes", SlotOf(&C::SelectEventSubscriptionReturnedAttributes),
       18},
      {"GetEventSubscriptionReturnedAttributes", SlotOf(&C::GetEventSubscriptionReturnedAttributes), 19},
      {"RefreshEventSubscription", SlotOf(&C::RefreshEventSubscription), 20},
      {"CancelEventSubscriptionRefresh", SlotOf(&C::CancelEventSubscriptionRefresh), 21},
      {"GetEventSubscriptionState", SlotOf(&C::GetEventSubscriptionState), 22},
      {"SetEventSubscriptionState", SlotOf(&C::SetEventSubscriptionState), 23},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one shifted function shows the whole run of
  // rows it displaced, each by name.
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
  // A data member would make the object larger than one pointer, 8 bytes in a 64-bit build, and
  // the host and the library would then also have to agree on its layout.
  EXPECT_EQ(sizeof(CQzAExCallback), sizeof(void*)) << "no data members: the table pointer only";
}

// The host's object: one early and one late operation of its own.
class HostEvents final : public CQzAExCallback {
 public:
  // The counter belongs to the test and is held by reference, so it must outlive this object,
  // which the library destroys at a time of its own.
  explicit HostEvents(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~HostEvents() override { ++destroyed_; }

  // The client later compares the mask with these same two bits, which shows that the call went
  // from the server object through slot 2 to this override.
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* mask) override {
    *mask = OPC_FILTER_BY_EVENT | OPC_FILTER_BY_SEVERITY;
    return S_OK;
  }
  // 4711 is an arbitrary marker: a client that reads this handle back can only have got it from
  // this override.
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionState(BOOL* active, DWORD* bufferTime, DWORD* maxSize,
                                                      OPCHANDLE* handle) override {
    *active = TRUE;
    *bufferTime = 0;
    *maxSize = 1;
    *handle = 4711;
    return S_OK;
  }

 private:
  std::atomic<int>& destroyed_;
};

// A client's sink, counting the events it receives.
class CountingSink final : public IOPCEventSink {
 public:
  // The reference is counted before the pointer is handed out, as COM requires, and a refused
  // request leaves a null pointer rather than a stale one.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCEventSink)) {
      AddRef();
      *ppv = static_cast<IOPCEventSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Reaching zero frees nothing, because the sink lives on the test's stack. The test must
  // therefore see the count return to zero before the sink goes out of scope.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  // Runs on the library's delivery thread while the test waits, hence the mutex around the
  // counter. Only a batch of exactly one event whose text starts with 'h', such as "hello", is
  // counted; any other batch wakes the waiter, whose condition then still fails.
  STDMETHOD(OnEvent)(OPCHANDLE, BOOL, BOOL, DWORD count, ONEVENTSTRUCT* events) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (count == 1 && events[0].szMessage != nullptr && events[0].szMessage[0] == 'h') ++received;
    changed.notify_all();
    return S_OK;
  }
  bool WaitForOne() {
    // The condition is tested under the lock before sleeping, so an event that arrived before this
    // call is not missed and a spurious wake-up does not end the wait. After ten seconds without a
    // match the result is false.
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10), [this] { return received > 0; });
  }

  std::atomic<ULONG> refs{0};
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex, unlike refs, which is atomic because AddRef and Release take no lock.
  int received = 0;
};

// Follows one client session from start to end: install the callback, start the server, query it,
// subscribe, receive an event, remove the callback, then let go of everything. Later steps use
// interfaces gained earlier, so those are fetched with ASSERT, which stops the test at a failure.
TEST(EventCallbackTest, TheLibraryCallsAHostsDerivedObject) {
  std::atomic<int> destroyed{0};
  // The library owns the object from here on; the test never deletes it and only watches the
  // counter.
  ASSERT_TRUE(SetAEServerCallback(0, new HostEvents(destroyed)));
  ASSERT_TRUE(InitOrvane(kEventsClassId, 100));

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kEventsClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IOPCEventServer* server = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOPCEventServer, reinterpret_cast<void**>(&server)), S_OK);
  factory->Release();

  DWORD mask = 0;
  ASSERT_EQ(server->QueryAvailableFilters(&mask), S_OK);
  EXPECT_EQ(mask, static_cast<DWORD>(OPC_FILTER_BY_EVENT | OPC_FILTER_BY_SEVERITY)) << "slot 2, the host's";
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* texts = nullptr;
  ASSERT_EQ(server->QueryEventCategories(OPC_ALL_EVENTS, &count, &ids, &texts), S_OK) << "slot 3, the base's";
  EXPECT_EQ(count, 3u);
  // The results are the client's to free. Each text goes before the array that holds its pointer,
  // since the array cannot be read once it is freed.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(texts[i]);
  CoTaskMemFree(texts);
  CoTaskMemFree(ids);
  OPCEVENTSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK) << "slot 1, the base's, through GetAEServerStatus";
  EXPECT_EQ(status->dwServerState, OPCAE_STATUS_RUNNING);
  ASSERT_NE(status->szVendorInfo, nullptr);
  EXPECT_NE(status->szVendorInfo[0], 0) << "the vendor text";
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  IOPCEventSubscriptionMgt* subscription = nullptr;
  DWORD revisedTime = 9, revisedSize = 9;
  ASSERT_EQ(server->CreateEventSubscription(TRUE, 500, 50, 3, IID_IOPCEventSubscriptionMgt,
                                            reinterpret_cast<IUnknown**>(&subscription), &revisedTime,
                                            &revisedSize),
            S_OK);
  BOOL active = FALSE;
  // Nonzero starting values cannot be mistaken for the 0 and 1 that the host's override stores.
  DWORD bufferTime = 9, maxSize = 9;
  OPCHANDLE handle = 0;
  ASSERT_EQ(subscription->GetState(&active, &bufferTime, &maxSize, &handle), S_OK);
  EXPECT_EQ(handle, 4711u) << "slot 22, the host's";
  EXPECT_EQ(subscription->SetFilter(OPC_ALL_EVENTS, 0, nullptr, 1, 1000, 0, nullptr, 0, nullptr), E_NOTIMPL)
      << "slot 16, the base's";

  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(subscription->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
            S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(IID_IOPCEventSink, &point), S_OK);
  CountingSink sink;
  DWORD cookie = 0;
  // The sink now holds references taken by the library, so from here it must stay alive until they
  // are given back.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  ASSERT_TRUE(UserAEMessage(OLESTR("hello"), 10));
  EXPECT_TRUE(sink.WaitForOne());
  EXPECT_EQ(point->Unadvise(cookie), S_OK);

  // Installing null removes the host's object, and the library destroys it during this call: the
  // counter is already 1 on the next line.
  ASSERT_TRUE(SetAEServerCallback(0, nullptr));
  EXPECT_EQ(destroyed.load(), 1) << "destroyed through slot 0, once";
  // The subscription outlives the callback object. With none installed the call must fail cleanly
  // instead of reaching the destroyed object, so the same request that gave 4711 now gives
  // E_NOTIMPL.
  EXPECT_EQ(subscription->GetState(&active, &bufferTime, &maxSize, &handle), E_NOTIMPL);

  point->Release();
  container->Release();
  subscription->Release();
  server->Release();
  // The delivery thread lets go of its reference once OnEvent has returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink.refs.load() != 0 && std::chrono::steady_clock::now() < deadline) Sleep(1);
  EXPECT_EQ(sink.refs.load(), 0u);
  EXPECT_TRUE(UninitOrvane());
  // Puts a plain base-class object in place of the null set above, so the process does not go on
  // without a callback object.
  ASSERT_TRUE(SetAEServerCallback(0, new CQzAExCallback));
}

}  // namespace
