// The server-level and group calls of a client in another process: each
// goes through orvane_ps.dll to the demo plant server COM started, and each
// case checks what only survives marshalling when the proxy/stub is right
// (strings out, arrays sized by a returned count, enumerators, sinks).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/stack_sink.h"
#include "platform/under_wine.h"

namespace orv::xproc {
namespace {

// Collects what the enumerator yields, `chunk` strings at a time, until Next answers something
// other than S_OK. S_FALSE marks a short last batch, whose strings are still taken: nine names
// come as 4, 4 and 1 with a chunk of 4, while a chunk of 1 needs a tenth, empty batch to learn of
// the end.
std::vector<WString> Drain(IEnumString* strings, ULONG chunk) {
  std::vector<WString> all;
  for (HRESULT hr = S_OK; hr == S_OK;) {
    std::vector<LPOLESTR> batch(chunk, nullptr);
    ULONG fetched = 0;
    hr = strings->Next(chunk, batch.data(), &fetched);
    if (FAILED(hr)) break;
    EXPECT_LE(fetched, chunk);
    for (ULONG i = 0; i < fetched; ++i) {
      EXPECT_NE(batch[i], nullptr);
      all.emplace_back(batch[i] != nullptr ? batch[i] : OLESTR(""));
      // The server's strings arrive as task memory that the client owns, one allocation for each,
      // so they are freed one by one after copying.
      CoTaskMemFree(batch[i]);
    }
  }
  return all;
}

// These tests share one connection, and with it the server's state for this client. GroupsAndItems
// expects exactly two groups on it, so a test that adds a group through server() has to remove it
// again.
class ServerCalls : public PlantServerSuite {};

TEST_F(ServerCalls, StatusAndErrorTextCrossWithTheirStrings) {
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server()->GetStatus(&status), S_OK);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(WString(status->szVendorInfo), OLESTR("Orvane demo plant"));
  EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
  // The vendor string is an allocation of its own, freed before the record that holds the pointer
  // to it.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  LPWSTR text = nullptr;
  ASSERT_EQ(server()->GetErrorString(OPC_E_UNKNOWNITEMID, 0x409, &text), S_OK);
  ASSERT_NE(text, nullptr) << "an [out] string reaches the client";
  EXPECT_GT(WString(text).size(), 10u);
  CoTaskMemFree(text);

  Ref<IOPCCommon> common;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCCommon, common.out()), S_OK);
  ASSERT_EQ(common->SetClientName(OLESTR("cross-process test")), S_OK);
  // This variant of GetErrorString takes no locale. `text` was freed above, so the pointer can be
  // used again for the new string.
  ASSERT_EQ(common->GetErrorString(OPC_E_BADRIGHTS, &text), S_OK);
  ASSERT_NE(text, nullptr);
  CoTaskMemFree(text);
}

// A connection of its own: the group count is this client's, and both
// status records carry the version the plant set.
TEST_F(ServerCalls, StatusCountsTheClientsGroupsAndCarriesThePlantsVersion) {
  Ref<IOPCServer> own;
  ASSERT_EQ(ConnectToPlant(IID_IOPCServer, own.out()), S_OK);
  // Reads a fresh status record and checks it against the expected group count. A failed ASSERT
  // inside the lambda leaves the lambda alone; the test goes on with its next step.
  const auto status = [&](DWORD expectedGroups) {
    OPCSERVERSTATUS* record = nullptr;
    ASSERT_EQ(own->GetStatus(&record), S_OK);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dwGroupCount, expectedGroups);
    EXPECT_EQ(record->wMajorVersion, PLANT_VERSION_MAJOR);
    EXPECT_EQ(record->wMinorVersion, PLANT_VERSION_MINOR);
    EXPECT_EQ(record->wBuildNumber, PLANT_VERSION_BUILD);
    CoTaskMemFree(record->szVendorInfo);
    CoTaskMemFree(record);
  };
  status(0);
  OPCHANDLE groups[2] = {};
  const WCHAR* names[2] = {OLESTR("Counted 1"), OLESTR("Counted 2")};
  for (int i = 0; i < 2; ++i) {
    DWORD revised = 0;
    // This reference is released at the end of each turn, yet the group lives on: status(2) below
    // still counts both, and it takes RemoveGroup to bring the count down to 1.
    Ref<IUnknown> unknown;
    ASSERT_EQ(own->AddGroup(names[i], FALSE, 1000, 1, nullptr, nullptr, 0x409, &groups[i], &revised,
                            IID_IUnknown, reinterpret_cast<IUnknown**>(unknown.out())),
              S_OK);
  }
  status(2);
  ASSERT_EQ(own->RemoveGroup(groups[0], FALSE), S_OK);
  status(1);

  // The event side is another interface of the same server object, with a status record of its own
  // type, so the version fields are checked a second time.
  Ref<IOPCEventServer> events;
  ASSERT_EQ(own->QueryInterface(IID_IOPCEventServer, events.out()), S_OK);
  OPCEVENTSERVERSTATUS* record = nullptr;
  ASSERT_EQ(events->GetStatus(&record), S_OK);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->wMajorVersion, PLANT_VERSION_MAJOR);
  EXPECT_EQ(record->wMinorVersion, PLANT_VERSION_MINOR);
  EXPECT_EQ(record->wBuildNumber, PLANT_VERSION_BUILD);
  CoTaskMemFree(record->szVendorInfo);
  CoTaskMemFree(record);
}

TEST_F(ServerCalls, BrowsingWalksTheTreeInChunksOfAnySize) {
  Ref<IOPCBrowseServerAddressSpace> browse;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCBrowseServerAddressSpace, browse.out()), S_OK);
  OPCNAMESPACETYPE organisation = OPC_NS_FLAT;
  ASSERT_EQ(browse->QueryOrganization(&organisation), S_OK);
  EXPECT_EQ(organisation, OPC_NS_HIERARCHIAL);

  // The position is kept by the server between calls. The branch lists and GetItemID below are
  // relative to it, so they must come before the move back to the top.
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, OLESTR("Boiler1")), S_OK);
  // 4 pumps, 3 valves, 2 tanks: asked 64 at once, 4 at a time, 1 at a time.
  for (ULONG chunk : {64u, 4u, 1u}) {
    // Each chunk size gets a new enumerator, since the one before has been read to its end.
    Ref<IEnumString> branches;
    ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_BRANCH, OLESTR(""), VT_EMPTY, 0,
                                       reinterpret_cast<IEnumString**>(branches.out())),
              S_OK);
    const std::vector<WString> names = Drain(branches.get(), chunk);
    EXPECT_EQ(names.size(), 9u) << "chunk " << chunk;
    // The size check above doesn't stop the test, and front() on an empty vector is undefined.
    if (!names.empty()) {
      EXPECT_EQ(names.front(), OLESTR("Pump1"));
    }
  }
  LPWSTR itemId = nullptr;
  // Completes a bare name with the current position: "Pump1" below "Boiler1" gives
  // "Boiler1.Pump1".
  ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(OLESTR("Pump1")), &itemId), S_OK);
  ASSERT_NE(itemId, nullptr) << "an [out] string reaches the client";
  EXPECT_EQ(WString(itemId), OLESTR("Boiler1.Pump1"));
  CoTaskMemFree(itemId);

  // The flat list holds every item below the position: from the top, all.
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, OLESTR("")), S_OK);
  Ref<IEnumString> everything;
  ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, OLESTR(""), VT_EMPTY, 0,
                                     reinterpret_cast<IEnumString**>(everything.out())),
            S_OK);
  // 304 names in chunks of 100 take four batches, the last one with 4 names and S_FALSE.
  const std::vector<WString> all = Drain(everything.get(), 100);
  EXPECT_EQ(all.size(), 304u);
}

TEST_F(ServerCalls, ItemPropertiesComeWithTheirCountsAndErrors) {
  Ref<IOPCItemProperties> properties;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCItemProperties, properties.out()), S_OK);
  // The interface takes a non-const LPWSTR, so the name is held in a string whose buffer can be
  // passed as &speed[0].
  WString speed = OLESTR("Boiler1.Pump1.Speed");
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* descriptions = nullptr;
  VARTYPE* types = nullptr;
  ASSERT_EQ(properties->QueryAvailableProperties(&speed[0], &count, &ids, &descriptions, &types), S_OK);
  // Must stop the test on a mismatch, because the lines below index up to 6 and free `count`
  // descriptions. The six standard properties fill indexes 0 to 5, which puts the units, property
  // 100, at index 6.
  ASSERT_EQ(count, 10u);  // the six standard ones and units, description, high and low EU
  EXPECT_EQ(ids[6], 100u);
  EXPECT_EQ(WString(descriptions[6]), OLESTR("EU Units"));
  EXPECT_EQ(types[1], VT_R8) << "the value is declared in the type it is read in";
  // Each description is a separate allocation and has to go before the array that points to them.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(descriptions[i]);
  CoTaskMemFree(ids);
  CoTaskMemFree(descriptions);
  CoTaskMemFree(types);

  DWORD wanted[] = {1, 2, 101, 9999};
  VARIANT* values = nullptr;
  HRESULT* errors = nullptr;
  // S_OK with a per-property error for the one the item does not have.
  ASSERT_EQ(properties->GetItemProperties(&speed[0], 4, wanted, &values, &errors), S_OK);
  // Property 1 is the item's data type, a number carried in a VT_I2 variant: its own type is VT_I2
  // while its content is VT_R8. Property 2 is the value itself, which really has that type.
  EXPECT_EQ(values[0].vt, VT_I2);
  EXPECT_EQ(values[0].iVal, VT_R8);
  EXPECT_EQ(values[1].vt, VT_R8);
  ASSERT_EQ(values[2].vt, VT_BSTR);
  EXPECT_EQ(WString(values[2].bstrVal), OLESTR("Shaft speed"));
  EXPECT_EQ(errors[3], OPC_E_INVALID_PID);
  // Clearing frees the description's BSTR. The arrays have an entry for each requested property,
  // the refused fourth one included.
  for (int i = 0; i < 4; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
  CoTaskMemFree(errors);

  WString unknown = OLESTR("Boiler1.Pump9.Speed");
  // An unknown item fails the whole call, unlike an unknown property, which gets its own error.
  // Just the first entry of `wanted` is passed. The two pointers were freed above, and nothing is
  // read from them after the failure.
  EXPECT_EQ(properties->GetItemProperties(&unknown[0], 1, wanted, &values, &errors), OPC_E_UNKNOWNITEMID);
}

// A group with a known and an unknown item, its state, its items'
// enumerator and the server's group enumerator, all across processes.
TEST_F(ServerCalls, GroupsAndItems) {
  OPCHANDLE groupHandle = 0;
  DWORD revisedRate = 0;
  Ref<IOPCItemMgt> items;
  // 7 is the client's own handle for the group, and GetState has to give it back below. The
  // server's handle comes out in groupHandle and is what RemoveGroup takes.
  ASSERT_EQ(server()->AddGroup(OLESTR("Pumps"), TRUE, 100, 7, nullptr, nullptr, 0x409, &groupHandle,
                               &revisedRate, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(items.out())),
            S_OK);
  EXPECT_NE(groupHandle, 0u);
  EXPECT_EQ(revisedRate, 100u);

  // Zeroed, so the second item is inactive and both leave the requested type at VT_EMPTY, which
  // asks for the item's own type.
  OPCITEMDEF definitions[2] = {};
  definitions[0].szItemID = const_cast<LPWSTR>(OLESTR("Boiler1.Pump1.Speed"));
  definitions[0].bActive = TRUE;
  definitions[0].hClient = 11;
  definitions[1].szItemID = const_cast<LPWSTR>(OLESTR("Boiler1.Pump1.Nothing"));
  definitions[1].hClient = 12;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // S_FALSE says that at least one item failed. Both arrays still have two entries, so the good
  // item's result can be used and both have to be freed.
  ASSERT_EQ(items->AddItems(2, definitions, &results, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(results[0].vtCanonicalDataType, VT_R8);
  EXPECT_EQ(results[0].dwAccessRights, static_cast<DWORD>(OPC_READABLE));
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  Ref<IOPCGroupStateMgt> state;
  ASSERT_EQ(items->QueryInterface(IID_IOPCGroupStateMgt, state.out()), S_OK);
  DWORD rate = 0, locale = 0;
  BOOL active = FALSE;
  LPWSTR name = nullptr;
  LONG bias = 0;
  FLOAT deadband = 0;
  OPCHANDLE client = 0, serverHandle = 0;
  ASSERT_EQ(state->GetState(&rate, &active, &name, &bias, &deadband, &locale, &client, &serverHandle), S_OK);
  ASSERT_NE(name, nullptr) << "an [out] string reaches the client";
  EXPECT_EQ(WString(name), OLESTR("Pumps"));
  EXPECT_EQ(client, 7u);
  EXPECT_EQ(serverHandle, groupHandle);
  CoTaskMemFree(name);

  Ref<IEnumOPCItemAttributes> attributes;
  ASSERT_EQ(
      items->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(attributes.out())),
      S_OK);
  OPCITEMATTRIBUTES* entries = nullptr;
  ULONG fetched = 0;
  // One item is fewer than the ten asked for, so Next may well answer S_FALSE; any success code
  // will do, and the count is checked next.
  ASSERT_TRUE(SUCCEEDED(attributes->Next(10, &entries, &fetched)));
  ASSERT_EQ(fetched, 1u);
  // The enumerator gives the name in two parts, split at the last dot: "Boiler1.Pump1.Speed" comes
  // back as the access path "Boiler1.Pump1" and the item "Speed". The unknown item was never
  // added, so this is the single entry.
  EXPECT_EQ(WString(entries[0].szAccessPath), OLESTR("Boiler1.Pump1"));
  EXPECT_EQ(WString(entries[0].szItemID), OLESTR("Speed"));
  EXPECT_EQ(entries[0].hClient, 11u);
  CoTaskMemFree(entries[0].szItemID);
  CoTaskMemFree(entries[0].szAccessPath);
  // The EU info is a variant that may own memory, so it is cleared, like the two strings above,
  // before the array is freed.
  VariantClear(&entries[0].vEUInfo);
  CoTaskMemFree(entries);

  // A second group; the enumerator asked for five gives the two.
  OPCHANDLE secondHandle = 0;
  Ref<IUnknown> second;
  // This group is created inactive; OPC_ENUM_ALL below still has to list it.
  ASSERT_EQ(server()->AddGroup(OLESTR("Valves"), FALSE, 1000, 8, nullptr, nullptr, 0x409, &secondHandle,
                               &revisedRate, IID_IUnknown, reinterpret_cast<IUnknown**>(second.out())),
            S_OK);
  Ref<IEnumUnknown> groups;
  ASSERT_EQ(server()->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown,
                                            reinterpret_cast<IUnknown**>(groups.out())),
            S_OK);
  IUnknown* got[5] = {};
  // Two groups for five places make S_FALSE. Each pointer received carries a reference, which the
  // loop below releases.
  ASSERT_EQ(groups->Next(5, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  groups.reset();  // it holds both groups too

  // RemoveGroup is called without force, and OPC has a success code other than S_OK for a group
  // that is still in use. The test therefore lets go of its own group interfaces before each
  // removal.
  second.reset();
  EXPECT_EQ(server()->RemoveGroup(secondHandle, FALSE), S_OK);
  state.reset();
  items.reset();
  EXPECT_EQ(server()->RemoveGroup(groupHandle, FALSE), S_OK);
}

// The shutdown sink a client advises lives in the client's process; the
// server holds it through the proxy/stub until the client unadvises.
TEST_F(ServerCalls, ShutdownSinkIsAdvisedAndUnadvised) {
  // The sink is declared ahead of the container and the connection point, so on an early exit from
  // the test those references are released first and the sink is destroyed last.
  class Sink final : public StackSink<IOPCShutdown, &IID_IOPCShutdown> {
   public:
    STDMETHODIMP ShutdownRequest(LPCWSTR) override { return S_OK; }
    // Whatever the server still holds is cut off before the sink goes.
    ~Sink() { CoDisconnectObject(this, 0); }
  } sink;
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(server()->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(
      container->FindConnectionPoint(IID_IOPCShutdown, reinterpret_cast<IConnectionPoint**>(point.out())),
      S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  // The sink's own count rests at 1, the value awaited at the end of the test, so anything above
  // it is a reference held on the server's behalf.
  EXPECT_GT(sink.references.load(), 1u) << "the server holds the sink";
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  point.reset();
  container.reset();
  // Wine does not give back what the server's global interface table took
  // on the sink (src/platform/win32/any_thread_interface.cpp); Windows does.
  if (runningUnderWine()) return;
  // The server's release is a call back into this process and may arrive after Unadvise has
  // returned, so the count is polled for up to 10 s.
  const ULONGLONG start = GetTickCount64();
  while (sink.references.load() != 1 && GetTickCount64() - start < 10000) Sleep(10);
  EXPECT_EQ(sink.references.load(), 1u) << "and lets it go";
}

}  // namespace
}  // namespace orv::xproc

namespace orv::xproc {
namespace {

// Records what OnEvent brings; calls arrive on the RPC threads of this
// (multithreaded) test process.
class EventSink final : public StackSink<IOPCEventSink, &IID_IOPCEventSink> {
 public:
  // Whatever the server still holds is cut off before the sink goes.
  ~EventSink() { CoDisconnectObject(this, 0); }
  // The event array and its strings are valid just for the duration of the call, so the fields are
  // copied. A null string is recorded as "(null)", because building a WString from a null pointer
  // is undefined; the test's checks on source and condition would then fail and show it.
  STDMETHODIMP OnEvent(OPCHANDLE subscription, BOOL, BOOL, DWORD count, ONEVENTSTRUCT* events) override {
    std::lock_guard<std::mutex> hold(mutex_);
    for (DWORD i = 0; i < count; ++i) {
      Seen seen{subscription,
                events[i].dwEventType,
                events[i].dwEventCategory,
                events[i].szSource != nullptr ? events[i].szSource : OLESTR("(null)"),
                events[i].szConditionName != nullptr ? events[i].szConditionName : OLESTR("(null)"),
                events[i].szMessage != nullptr ? events[i].szMessage : OLESTR("(null)")};
      seen_.push_back(seen);
    }
    return S_OK;
  }

  struct Seen {
    OPCHANDLE subscription;
    DWORD type;
    DWORD category;
    WString source, condition, message;
  };
  // Returns a copy made under the lock, so the test can look through it while further events
  // arrive.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// The plant's limit alarms come and go every few seconds; the server's
// delivery threads reach a sink in this process although the server runs
// the apartment model, its strings and all.
TEST_F(ServerCalls, LimitAlarmsReachASinkInAnotherProcess) {
  Ref<IOPCEventServer> events;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCEventServer, events.out()), S_OK);
  OPCEVENTSERVERSTATUS* status = nullptr;
  ASSERT_EQ(events->GetStatus(&status), S_OK);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->dwServerState, OPCAE_STATUS_RUNNING);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  Ref<IOPCEventSubscriptionMgt> subscription;
  DWORD revisedBufferTime = 0, revisedMaxSize = 0;
  // The subscription is active from the start, with 0 asked for both buffer time and batch size.
  // 77 is the client's handle for it, which comes back with the events and is checked below.
  ASSERT_EQ(events->CreateEventSubscription(TRUE, 0, 0, 77, IID_IOPCEventSubscriptionMgt,
                                            reinterpret_cast<IUnknown**>(subscription.out()),
                                            &revisedBufferTime, &revisedMaxSize),
            S_OK);
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(subscription->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(
      container->FindConnectionPoint(IID_IOPCEventSink, reinterpret_cast<IConnectionPoint**>(point.out())),
      S_OK);
  EventSink sink;
  DWORD cookie = 0;
  // No ASSERT stands between here and Unadvise, so once advised the sink is also unadvised, even
  // when no event comes.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  // The test triggers nothing itself; it waits for the plant's next alarm, hence the long limit of
  // 30 s.
  const ULONGLONG start = GetTickCount64();
  while (sink.seen().empty() && GetTickCount64() - start < 30000) Sleep(20);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  const std::vector<EventSink::Seen> seen = sink.seen();
  // Has to stop the test, since front() below needs at least one event.
  ASSERT_FALSE(seen.empty()) << "no event within 30 s";
  const EventSink::Seen& first = seen.front();
  EXPECT_EQ(first.subscription, 77u);
  EXPECT_EQ(first.type, static_cast<DWORD>(OPC_CONDITION_EVENT));
  EXPECT_EQ(first.condition, OLESTR("Level"));
  EXPECT_NE(first.source.find(OLESTR(".")), WString::npos) << "a tag's name";
  EXPECT_FALSE(first.message.empty());
}

}  // namespace
}  // namespace orv::xproc

namespace orv::xproc {
namespace {

// Records what the group's data callback brings; calls arrive on the RPC
// threads of this (multithreaded) test process.
class DataSink final : public StackSink<IOPCDataCallback, &IID_IOPCDataCallback> {
 public:
  // Whatever the server still holds is cut off before the sink goes.
  ~DataSink() { CoDisconnectObject(this, 0); }
  // A call without items is a keep-alive. Otherwise changes_ grows by the number of items, not of
  // calls, and the last item of the batch decides lastHandle_ and lastType_. A refresh arrives
  // here too: its transaction number is the client's own, while plain changes carry 0 and leave
  // lastRefresh_ as it was.
  STDMETHODIMP OnDataChange(DWORD transaction, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                            VARIANT* values, WORD*, FILETIME*, HRESULT*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count == 0) ++keepAlives_;
    for (DWORD i = 0; i < count; ++i) {
      ++changes_;
      lastHandle_ = handles[i];
      lastType_ = values[i].vt;
      if (transaction != 0) lastRefresh_ = transaction;
    }
    return S_OK;
  }
  STDMETHODIMP OnReadComplete(DWORD transaction, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*,
                              VARIANT* values, WORD*, FILETIME*, HRESULT*) override {
    std::lock_guard<std::mutex> hold(mutex_);
    readTransaction_ = transaction;
    readCount_ = count;
    // With no values there is no first element to read; VT_EMPTY then fails the type checks of the
    // tests.
    readType_ = count > 0 ? values[0].vt : static_cast<VARTYPE>(VT_EMPTY);
    return S_OK;
  }
  STDMETHODIMP OnWriteComplete(DWORD transaction, OPCHANDLE, HRESULT, DWORD count, OPCHANDLE*,
                               HRESULT* errors) override {
    std::lock_guard<std::mutex> hold(mutex_);
    writeTransaction_ = transaction;
    // An empty completion counts as a failure. The result is set under the same lock as the
    // transaction number, so a WaitFor that sees the number finds its result already there.
    writeResult_ = count > 0 ? errors[0] : E_FAIL;
    return S_OK;
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

  // Polls `done` every 10 ms until it holds or the time is up, testing it at least once. It runs
  // with mutex_ held, so it may read the fields directly but must not lock the mutex again or call
  // WaitFor. The lock is given up before the sleep; otherwise the callbacks could not get in.
  template <typename Done>
  bool WaitFor(Done done, DWORD timeoutMs = 15000) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (done()) return true;
      }
      if (GetTickCount64() - start >= timeoutMs) return false;
      Sleep(10);
    }
  }

  std::mutex mutex_;
  unsigned changes_ = 0;
  unsigned keepAlives_ = 0;
  OPCHANDLE lastHandle_ = 0;
  VARTYPE lastType_ = VT_EMPTY;
  DWORD lastRefresh_ = 0;
  DWORD readTransaction_ = 0, readCount_ = 0;
  VARTYPE readType_ = VT_EMPTY;
  DWORD writeTransaction_ = 0;
  // Starts as a code that no test expects, so a completion that never came can't pass for a
  // result.
  HRESULT writeResult_ = E_PENDING;
};

// A group of the test's own with two items and the data sink advised.
class DataAccess : public PlantServerSuite {
 protected:
  // Runs for each test, so each has a new group on the connection shared by the suite. A failed
  // ASSERT skips the test body, but TearDown still runs.
  void SetUp() override {
    DWORD revisedRate = 0;
    ASSERT_EQ(server()->AddGroup(OLESTR("Data"), TRUE, 50, 1, nullptr, nullptr, 0x409, &groupHandle_,
                                 &revisedRate, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(items_.out())),
              S_OK);
    OPCITEMDEF definitions[2] = {};
    definitions[0].szItemID = const_cast<LPWSTR>(OLESTR("Plant.Heartbeat"));
    definitions[0].bActive = TRUE;
    definitions[0].hClient = 100;
    definitions[1].szItemID = const_cast<LPWSTR>(OLESTR("Turbine.Pump4.SpeedSetpoint"));
    definitions[1].bActive = TRUE;
    definitions[1].hClient = 101;
    // The setpoint is asked for as text although the plant keeps a number, so reads of it must
    // show a conversion. The heartbeat makes no request and comes in its own type, VT_I4.
    definitions[1].vtRequestedDataType = VT_BSTR;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(items_->AddItems(2, definitions, &results, &errors), S_OK);
    heartbeat_ = results[0].hServer;
    setpoint_ = results[1].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(items_->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback,
                                             reinterpret_cast<IConnectionPoint**>(point_.out())),
              S_OK);
    ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
  }
  // Also follows a SetUp that stopped halfway, so the connection point and the group handle are
  // checked first. The sink is unadvised and the references are dropped before the group is
  // removed, which is then expected to give S_OK.
  void TearDown() override {
    if (point_.get() != nullptr) point_->Unadvise(cookie_);
    point_.reset();
    items_.reset();
    if (groupHandle_ != 0) {
      EXPECT_EQ(server()->RemoveGroup(groupHandle_, FALSE), S_OK);
    }
  }

  // These are the server's handles, passed in calls. The client's own, 100 for the heartbeat and
  // 101 for the setpoint, are what comes back in callbacks and item states.
  OPCHANDLE groupHandle_ = 0, heartbeat_ = 0, setpoint_ = 0;
  Ref<IOPCItemMgt> items_;
  Ref<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  DataSink sink_;
};

TEST_F(DataAccess, DataChangesReachTheClientsSink) {
  // A callback with both items adds 2 to changes_, so reaching 3 takes at least a second one:
  // updates have to keep coming after the first.
  ASSERT_TRUE(sink_.WaitFor([&] { return sink_.changes_ >= 3; })) << "data changes within 15 s";
  // Waits for a moment when the heartbeat was the last item recorded, as a setpoint delivered
  // after it would leave 101 and VT_BSTR.
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.lastHandle_ == 100 && sink_.lastType_ == VT_I4; }));
}

TEST_F(DataAccess, SyncWriteConvertsTextAndSyncReadGivesTheRequestedType) {
  Ref<IOPCSyncIO> io;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCSyncIO, io.out()), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(OLESTR("2222.5"));
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->Write(1, &setpoint_, &value, &errors), S_OK);
  EXPECT_EQ(errors[0], S_OK);
  CoTaskMemFree(errors);
  // The written variant stays the caller's, so its BSTR is freed here.
  VariantClear(&value);

  // The setpoint comes first here although it was added second: the states must follow the order
  // of this array.
  OPCHANDLE both[] = {setpoint_, heartbeat_};
  OPCITEMSTATE* states = nullptr;
  // Reads from the device, so the comparison doesn't depend on whether the cache has caught up
  // with the write.
  ASSERT_EQ(io->Read(OPC_DS_DEVICE, 2, both, &states, &errors), S_OK);
  ASSERT_EQ(states[0].vDataValue.vt, VT_BSTR) << "the type the client asked for";
  EXPECT_EQ(WString(states[0].vDataValue.bstrVal), OLESTR("2222.5"));
  EXPECT_EQ(states[0].hClient, 101u);
  EXPECT_EQ(states[1].vDataValue.vt, VT_I4);
  for (int i = 0; i < 2; ++i) VariantClear(&states[i].vDataValue);
  CoTaskMemFree(states);
  CoTaskMemFree(errors);
}

// The plant refuses a setpoint outside its range (0 to 3000 rpm) before it
// is stored: the client gets the plant's own code from the synchronous write
// at once and from the asynchronous one in its completion, and the setpoint
// keeps its value.
TEST_F(DataAccess, ASetpointThePlantRefusesReportsItsCodeAndKeepsTheValue) {
  Ref<IOPCSyncIO> sync;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCSyncIO, sync.out()), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  // Sets a known value first. Tests of this suite share the server, so an earlier one may have
  // left another setpoint, and the last read needs 1500 to compare with.
  value.dblVal = 1500.0;
  HRESULT* errors = nullptr;
  ASSERT_EQ(sync->Write(1, &setpoint_, &value, &errors), S_OK);
  EXPECT_EQ(errors[0], S_OK);
  CoTaskMemFree(errors);

  value.dblVal = 5000.0;
  // With a single item, S_FALSE means that this one failed; the reason is in its errors entry.
  ASSERT_EQ(sync->Write(1, &setpoint_, &value, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_RANGE);
  CoTaskMemFree(errors);

  Ref<IOPCAsyncIO2> async;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCAsyncIO2, async.out()), S_OK);
  // Tries the other end of the range, just below 0, where the synchronous write went above 3000.
  value.dblVal = -1.0;
  DWORD cancelId = 0;
  ASSERT_EQ(async->Write(1, &setpoint_, &value, 602, &cancelId, &errors), S_OK);
  EXPECT_EQ(errors[0], S_OK) << "the handle checks only";
  CoTaskMemFree(errors);
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.writeTransaction_ == 602; }));
  // The refusal turns up here, in the completion of transaction 602, after the call itself had
  // reported S_OK.
  EXPECT_EQ(sink_.writeResult_, OPC_E_RANGE);

  OPCITEMSTATE* states = nullptr;
  ASSERT_EQ(sync->Read(OPC_DS_DEVICE, 1, &setpoint_, &states, &errors), S_OK);
  ASSERT_EQ(states[0].vDataValue.vt, VT_BSTR) << "the type the client asked for";
  EXPECT_EQ(WString(states[0].vDataValue.bstrVal), OLESTR("1500")) << "the last accepted value";
  VariantClear(&states[0].vDataValue);
  CoTaskMemFree(states);
  CoTaskMemFree(errors);
}

TEST_F(DataAccess, AsyncReadWriteAndRefreshComplete) {
  Ref<IOPCAsyncIO2> io;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCAsyncIO2, io.out()), S_OK);
  DWORD cancelId = 0;
  HRESULT* errors = nullptr;
  OPCHANDLE handles[] = {heartbeat_};
  ASSERT_EQ(io->Read(1, handles, 501, &cancelId, &errors), S_OK);
  CoTaskMemFree(errors);
  // The number 501 ties the completion to this request, and the count shows that its one item
  // arrived with it.
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.readTransaction_ == 501 && sink_.readCount_ == 1; }));
  EXPECT_EQ(sink_.readType_, VT_I4);

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 333.0;
  OPCHANDLE setpoint[] = {setpoint_};
  ASSERT_EQ(io->Write(1, setpoint, &value, 502, &cancelId, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.writeTransaction_ == 502; }));
  EXPECT_EQ(sink_.writeResult_, S_OK);

  // A refresh has no completion callback of its own: the values come through OnDataChange marked
  // with 503, which the sink keeps in lastRefresh_.
  ASSERT_EQ(io->Refresh2(OPC_DS_CACHE, 503, &cancelId), S_OK);
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.lastRefresh_ == 503; }));

  // Cancelling a request that has completed already fails; no request
  // hangs either way.
  EXPECT_EQ(io->Cancel2(cancelId), E_FAIL);
}

// The group's DA 3.0 interfaces across the process boundary: each call's
// arrays of another shape (four parallel arrays out, OPCITEMVQT in, float
// arrays) and the callbacks they complete with. The demo plant does not take
// written qualities or timestamps.
class DataAccess3 : public DataAccess {};

TEST_F(DataAccess3, ReadMaxAgeAndWriteVqtCrossWithTheirArrays) {
  Ref<IOPCSyncIO2> io;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCSyncIO2, io.out()), S_OK);
  // 0xDEAD stands for no item of the group. One bad handle among three turns the result into
  // S_FALSE while the other two are still read.
  OPCHANDLE handles[] = {heartbeat_, setpoint_, 0xDEAD};
  // A maximum age of 0 asks for a value from the device, and 0xFFFFFFFF accepts a cached one
  // however old, so one call mixes both sources.
  DWORD maxAges[] = {0, 0xFFFFFFFF, 1000};
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* timestamps = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->ReadMaxAge(3, handles, maxAges, &values, &qualities, &timestamps, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(values[0].vt, VT_I4);
  EXPECT_EQ(values[1].vt, VT_BSTR) << "the type the client asked for";
  // A FILETIME left at zero would have a zero high part, so this shows that a real time came
  // across.
  EXPECT_NE(timestamps[0].dwHighDateTime, 0u);
  for (int i = 0; i < 3; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
  CoTaskMemFree(qualities);
  CoTaskMemFree(timestamps);
  CoTaskMemFree(errors);

  OPCITEMVQT vqt[2] = {};
  vqt[0].vDataValue.vt = VT_R8;
  vqt[0].vDataValue.dblVal = 1234.0;
  // A plain copy is enough, since a VT_R8 variant owns no memory. The second entry then differs
  // from the first by its quality alone.
  vqt[1] = vqt[0];
  vqt[1].bQualitySpecified = TRUE;
  vqt[1].wQuality = 0x0040;
  OPCHANDLE twice[] = {setpoint_, setpoint_};
  // Writes the same item twice in one call: the bare value is accepted, and the one with a quality
  // is refused without taking the first down with it.
  ASSERT_EQ(io->WriteVQT(2, twice, vqt, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_NOTSUPPORTED);
  CoTaskMemFree(errors);
}

TEST_F(DataAccess3, AsyncMaxAgeCallsComplete) {
  Ref<IOPCAsyncIO3> io;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCAsyncIO3, io.out()), S_OK);
  DWORD cancelId = 0;
  HRESULT* errors = nullptr;
  OPCHANDLE handles[] = {heartbeat_};
  DWORD maxAges[] = {0};
  ASSERT_EQ(io->ReadMaxAge(1, handles, maxAges, 701, &cancelId, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.readTransaction_ == 701 && sink_.readCount_ == 1; }));
  EXPECT_EQ(sink_.readType_, VT_I4);

  OPCITEMVQT vqt{};
  vqt.vDataValue.vt = VT_R8;
  vqt.vDataValue.dblVal = 555.0;
  // Specifying a timestamp is enough to have the write refused. The call still returns S_OK, and
  // the refusal comes with the completion of transaction 702.
  vqt.bTimeStampSpecified = TRUE;
  OPCHANDLE setpoint[] = {setpoint_};
  ASSERT_EQ(io->WriteVQT(1, setpoint, &vqt, 702, &cancelId, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.writeTransaction_ == 702; }));
  EXPECT_EQ(sink_.writeResult_, OPC_E_NOTSUPPORTED);

  // The largest age lets cached values serve for the refresh. It is recognised as Refresh2 is, by
  // its transaction number in OnDataChange.
  ASSERT_EQ(io->RefreshMaxAge(0xFFFFFFFF, 703, &cancelId), S_OK);
  EXPECT_TRUE(sink_.WaitFor([&] { return sink_.lastRefresh_ == 703; }));
}

TEST_F(DataAccess3, AQuietGroupSendsKeepAlives) {
  // A group of its own without items: nothing but keep-alives reaches it.
  Ref<IOPCGroupStateMgt2> state;
  OPCHANDLE handle = 0;
  DWORD revisedRate = 0;
  ASSERT_EQ(server()->AddGroup(OLESTR("Quiet"), TRUE, 50, 2, nullptr, nullptr, 0x409, &handle, &revisedRate,
                               IID_IOPCGroupStateMgt2, reinterpret_cast<IUnknown**>(state.out())),
            S_OK);
  DataSink quiet;
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(state->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(
      container->FindConnectionPoint(IID_IOPCDataCallback, reinterpret_cast<IConnectionPoint**>(point.out())),
      S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&quiet, &cookie), S_OK);
  DWORD revised = 0;
  // The server may choose another rate and say so with a success code other than S_OK, so any
  // success is accepted. The revised rate must not be shorter than the 150 ms asked for, and
  // GetKeepAlive has to agree with it.
  ASSERT_TRUE(SUCCEEDED(state->SetKeepAlive(150, &revised)));
  EXPECT_GE(revised, 150u);
  DWORD current = 0;
  ASSERT_EQ(state->GetKeepAlive(&current), S_OK);
  EXPECT_EQ(current, revised);
  // Two are awaited, since a single empty call would not show that they repeat.
  EXPECT_TRUE(quiet.WaitFor([&] { return quiet.keepAlives_ >= 2; })) << "keep-alives within 15 s";
  EXPECT_EQ(quiet.changes_, 0u);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  point.reset();
  container.reset();
  state.reset();
  EXPECT_EQ(server()->RemoveGroup(handle, FALSE), S_OK);
}

TEST_F(DataAccess3, ItemDeadbandAndSamplingCrossWithTheirArrays) {
  Ref<IOPCItemDeadbandMgt> deadband;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCItemDeadbandMgt, deadband.out()), S_OK);
  OPCHANDLE handles[] = {setpoint_, heartbeat_, 0xDEAD};
  // A deadband is a percentage, so 250 is out of range. Each entry has its own outcome: 2.5 is
  // stored, 250 is an invalid argument, and the third fails for its handle whatever its value.
  FLOAT percents[] = {2.5f, 250.0f, 1.0f};
  HRESULT* errors = nullptr;
  ASSERT_EQ(deadband->SetItemDeadband(3, handles, percents, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], E_INVALIDARG);
  EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
  CoTaskMemFree(errors);
  FLOAT* got = nullptr;
  // Passes just the first two handles. The heartbeat's refused 250 left nothing behind, so it
  // reports that no deadband is set. 2.5 is exact in a FLOAT, which makes the plain comparison
  // sound.
  ASSERT_EQ(deadband->GetItemDeadband(2, handles, &got, &errors), S_FALSE);
  EXPECT_EQ(got[0], 2.5f);
  EXPECT_EQ(errors[1], OPC_E_DEADBANDNOTSET);
  CoTaskMemFree(got);
  CoTaskMemFree(errors);
  ASSERT_EQ(deadband->ClearItemDeadband(1, handles, &errors), S_OK);
  CoTaskMemFree(errors);

  Ref<IOPCItemSamplingMgt> sampling;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCItemSamplingMgt, sampling.out()), S_OK);
  DWORD requested[] = {250, 0};
  DWORD* revised = nullptr;
  // OPC_S_UNSUPPORTEDRATE is a success code but not S_OK, which is enough to make the whole call
  // S_FALSE. The 250 asked for the setpoint is revised to 0, while the heartbeat's request for 0
  // is taken as it is.
  ASSERT_EQ(sampling->SetItemSamplingRate(2, handles, requested, &revised, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(errors[1], S_OK);
  EXPECT_EQ(revised[0], 0u);
  CoTaskMemFree(revised);
  CoTaskMemFree(errors);
  BOOL enable[] = {TRUE};
  ASSERT_EQ(sampling->SetItemBufferEnable(1, handles, enable, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_NOBUFFERING);
  CoTaskMemFree(errors);
  BOOL* enabled = nullptr;
  // Asking about buffering succeeds even though enabling it was refused, and the answer shows that
  // the refused call changed nothing.
  ASSERT_EQ(sampling->GetItemBufferEnable(1, handles, &enabled, &errors), S_OK);
  EXPECT_EQ(enabled[0], FALSE);
  CoTaskMemFree(enabled);
  CoTaskMemFree(errors);
}

}  // namespace
}  // namespace orv::xproc
