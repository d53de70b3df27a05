// An in-process OPC client for end-to-end tests: the library initialised
// (apartment model unless a test says otherwise with ServingModel, server
// rate 100 ms, so the tick runs only when the test thread dispatches its
// messages), one connection made through the class
// factory as a client's CoCreateInstance makes it, and helpers that add
// groups and items through the published interfaces. Every reference the
// helpers hand out is released by the fixture. Tags are the host's: the
// address space is emptied before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/task_memory.h"
#include "groups/opc_group.h"
#include "host/host_fixture.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"

namespace orv::test {

class OpcClientTest : public ServingTest {
 protected:
  static constexpr DWORD kServerRate = 100;

  // The threading model InitOrvane is given.
  virtual DWORD ServingModel() const { return kApartmentModel; }

  void SetUp() override {
    ServingTest::SetUp();
    ResetLibraryState();
    Init(ServingModel(), kServerRate);
    void* object = nullptr;
    ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IOPCServer, &object), S_OK);
    server = Keep(static_cast<IOPCServer*>(object));
    // The connection's worker runs one cycle when it starts; wait until it
    // has and waits for the tick, so that a test running the scan itself
    // counts every period (in the apartment model nothing pulses the tick
    // unless a connection ends).
    ASSERT_TRUE(WaitUntil([] { return Library().tick.waiting() >= 1; }));
  }

  void TearDown() override {
    while (EndUpdateTags()) {
    }
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) (*it)->Release();
    kept_.clear();
    ServingTest::TearDown();
    ResetLibraryState();
  }

  // Keeps a reference for the fixture to release.
  template <class Interface>
  Interface* Keep(Interface* object) {
    if (object != nullptr) kept_.push_back(object);
    return object;
  }
  // Releases a reference the fixture keeps, before the end of the test.
  void Drop(IUnknown* object) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (*it != object) continue;
      kept_.erase(it);
      object->Release();
      return;
    }
    ADD_FAILURE() << "not a reference of this test";
  }

  template <class Interface>
  Interface* Query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &result), S_OK);
    return Keep(static_cast<Interface*>(result));
  }

  // An active group; its IOPCItemMgt.
  IOPCItemMgt* AddGroup(const WCHAR* name, DWORD rate = kServerRate, OPCHANDLE* serverHandle = nullptr) {
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    void* object = nullptr;
    FLOAT deadband = 0.0f;
    LONG bias = 0;
    EXPECT_TRUE(SUCCEEDED(server->AddGroup(name, TRUE, rate, 0, &bias, &deadband, 0, &handle, &revised,
                                           IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&object))));
    if (serverHandle != nullptr) *serverHandle = handle;
    return Keep(static_cast<IOPCItemMgt*>(object));
  }

  // The connection object behind `server` (its IUnknown is the connection).
  COPCServer* ServerObject() {
    void* unknown = nullptr;
    EXPECT_EQ(server->QueryInterface(IID_IUnknown, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    return static_cast<COPCServer*>(static_cast<IUnknown*>(unknown));
  }

  // One server period, as the connection's worker runs it.
  void Tick() {
    ServerObject()->CompleteGroupRequests();
    ServerObject()->ScanGroups(false);
  }

  // The group object behind one of its interfaces (its IUnknown is the group).
  static COPCGroup* GroupOf(IUnknown* groupInterface) {
    void* unknown = nullptr;
    EXPECT_EQ(groupInterface->QueryInterface(IID_IUnknown, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    return static_cast<COPCGroup*>(static_cast<IUnknown*>(unknown));
  }

  static OPCITEMDEF Definition(const WCHAR* itemId, OPCHANDLE client = 0, VARTYPE requested = VT_EMPTY,
                               const WCHAR* path = nullptr) {
    OPCITEMDEF def{};
    def.szAccessPath = const_cast<WCHAR*>(path);
    def.szItemID = const_cast<WCHAR*>(itemId);
    def.bActive = TRUE;
    def.hClient = client;
    def.vtRequestedDataType = requested;
    return def;
  }

  // Adds one item and returns its server handle (0 when it failed).
  static OPCHANDLE AddItem(IOPCItemMgt* items, const WCHAR* itemId, OPCHANDLE client = 0) {
    OPCITEMDEF def = Definition(itemId, client);
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    if (FAILED(items->AddItems(1, &def, &results, &errors))) return 0;
    const OPCHANDLE handle = errors[0] == S_OK ? results[0].hServer : 0;
    FreeTaskMemory(results);
    FreeTaskMemory(errors);
    return handle;
  }

  static DWORD MakeTag(const WCHAR* name, const Value& value = Value::R4(0), BOOL writable = TRUE) {
    const DWORD handle = CreateTagA(name, value.arg(), 0x00C0, writable);
    EXPECT_NE(handle, 0xFFFFFFFFu);
    return handle;
  }

  static LONG ItemRefCountOf(DWORD tag) {
    LockGuard guard(Library().lock);
    CProcessTag* record = Library().addressSpace.resolve(tag);
    return record != nullptr ? record->itemRefCount : -1;
  }

  // Every group name the server lists, in list order.
  std::vector<WString> GroupNames() {
    std::vector<WString> names;
    void* object = nullptr;
    EXPECT_EQ(
        server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumString, reinterpret_cast<LPUNKNOWN*>(&object)),
        S_OK);
    auto* strings = static_cast<IEnumString*>(object);
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    while (strings->Next(1, &name, &fetched) == S_OK) {
      names.emplace_back(name);
      FreeTaskMemory(name);
    }
    strings->Release();
    return names;
  }

  IOPCServer* server = nullptr;

 private:
  std::vector<IUnknown*> kept_;
};

}  // namespace orv::test
