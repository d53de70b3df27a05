// Nothing a client does leaves memory behind once it has undone it: whole
// sessions (connect, AddGroup, AddItems, Advise, release) and large AddItems
// calls, repeated, leave the counts of live operator new blocks and of live
// task memory blocks where they were after the first few. Counts of live
// blocks, not bytes or the resident set: a heap that keeps freed memory for
// later does not make them move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/task_memory.h"
#include "host/host_fixture.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"
#include "support/task_memory.h"

namespace orv::test {
namespace {

// A data callback that takes every call and keeps nothing (a recording sink
// would itself grow).
class NullDataCallback final : public IOPCDataCallback {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      *ppv = static_cast<IOPCDataCallback*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(OnDataChange)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnReadComplete)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }
};

VARIANT Zero() {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 0;
  return value;
}

struct LiveBlocks {
  long newBlocks;
  long taskBlocks;
};

struct ModelCase {
  const char* name;
  DWORD model;
};

class ClientSessionMemoryTest : public ServingTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    ResetLibraryState();
    Init(GetParam().model, 100);
    // InitOrvane puts the process's task allocator in force; the counter
    // goes in front of it.
    counting_ = new CountingTaskAllocator(Library().taskAllocator.load());
    scoped_ = new ScopedTaskAllocator(counting_);
  }
  void TearDown() override {
    delete scoped_;
    ServingTest::TearDown();
    delete counting_;
    ResetLibraryState();
  }

  static std::vector<WString> Names(const char* prefix, int count) {
    std::vector<WString> names;
    for (int i = 0; i < count; ++i) {
      const std::string text = prefix + std::to_string(i);
      names.emplace_back(text.begin(), text.end());
    }
    return names;
  }

  // Blocks live once every connection's worker has ended.
  LiveBlocks Settled() {
    EXPECT_TRUE(WaitUntil([] { return AllServersEnded(); }));
    return LiveBlocks{LiveNewBlocks(), counting_->liveBlocks()};
  }

  static IOPCItemMgt* AddGroup(IOPCServer* server) {
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    FLOAT deadband = 0;
    LONG bias = 0;
    void* object = nullptr;
    if (FAILED(server->AddGroup(OLESTR("session"), TRUE, 100, 1, &bias, &deadband, 0, &handle, &revised,
                                IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&object))))
      return nullptr;
    return static_cast<IOPCItemMgt*>(object);
  }

  // AddItems of `ids`, its results freed as a client frees them; the server
  // handles of the items added.
  static std::vector<OPCHANDLE> AddItems(IOPCItemMgt* items, const std::vector<WString>& ids) {
    std::vector<OPCITEMDEF> defs(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      defs[i].szItemID = const_cast<WCHAR*>(ids[i].c_str());
      defs[i].bActive = TRUE;
      defs[i].hClient = static_cast<OPCHANDLE>(i);
    }
    std::vector<OPCHANDLE> added;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    if (FAILED(items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors)))
      return added;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (errors[i] == S_OK) added.push_back(results[i].hServer);
      FreeTaskMemory(results[i].pBlob);
    }
    FreeTaskMemory(results);
    FreeTaskMemory(errors);
    return added;
  }

  static void RemoveItems(IOPCItemMgt* items, std::vector<OPCHANDLE>& handles) {
    HRESULT* errors = nullptr;
    if (SUCCEEDED(items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors)))
      FreeTaskMemory(errors);
  }

  // One whole client session; false if a call failed.
  static bool RunSession(const std::vector<WString>& ids) {
    static NullDataCallback sink;
    void* object = nullptr;
    if (Factory()->CreateInstance(nullptr, IID_IOPCServer, &object) != S_OK) return false;
    auto* server = static_cast<IOPCServer*>(object);
    IOPCItemMgt* items = AddGroup(server);
    bool ok = items != nullptr && AddItems(items, ids).size() == ids.size();
    IConnectionPointContainer* container = nullptr;
    if (ok)
      ok = items->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)) == S_OK;
    IConnectionPoint* point = nullptr;
    if (ok) ok = container->FindConnectionPoint(IID_IOPCDataCallback, &point) == S_OK;
    DWORD cookie = 0;
    if (ok) ok = point->Advise(&sink, &cookie) == S_OK;
    // Released with the sink still advised, as a client that just goes away.
    if (point != nullptr) point->Release();
    if (container != nullptr) container->Release();
    if (items != nullptr) items->Release();
    server->Release();
    return ok;
  }

  CountingTaskAllocator* counting_ = nullptr;
  ScopedTaskAllocator* scoped_ = nullptr;
};

// Fewer live blocks than one per session after 200 sessions: whatever a
// session leaves behind, even one block, shows.
TEST_P(ClientSessionMemoryTest, RepeatedSessionsLeaveNoBlocks) {
  constexpr int kSessions = 200;
  const std::vector<WString> ids = Names("Plant.Signal", 10);
  for (const WString& id : ids) ASSERT_NE(CreateTagA(id.c_str(), Zero(), 0x00C0, TRUE), 0xFFFFFFFFu);
  // The first sessions make what lives as long as the library.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(RunSession(ids));
  const LiveBlocks before = Settled();
  bool allRan = true;
  for (int i = 0; i < kSessions; ++i) allRan = RunSession(ids) && allRan;
  const LiveBlocks after = Settled();
  EXPECT_TRUE(allRan);
  EXPECT_GT(counting_->blocksHandedOut(), 0);
  EXPECT_LT(after.newBlocks - before.newBlocks, kSessions);
  EXPECT_LT(after.taskBlocks - before.taskBlocks, kSessions);
}

// Large AddItems calls into one group, repeated: unknown IDs (nothing is
// added) and known ones (added, then removed before the next call) leave the
// counts where the first call left them.
TEST_P(ClientSessionMemoryTest, RepeatedLargeAddItemsLeaveNoBlocks) {
  constexpr int kIds = 10000;
  const std::vector<WString> known = Names("Plant.Signal", kIds);
  for (const WString& id : known) ASSERT_NE(CreateTagA(id.c_str(), Zero(), 0x00C0, TRUE), 0xFFFFFFFFu);
  const std::vector<WString> unknown = Names("Nowhere.Signal", kIds);
  COPCServer* connection = Connect();
  ASSERT_NE(connection, nullptr);
  void* object = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_IOPCServer, &object), S_OK);
  auto* server = static_cast<IOPCServer*>(object);
  IOPCItemMgt* items = AddGroup(server);
  ASSERT_NE(items, nullptr);
  auto oneCallEach = [&] {
    std::vector<OPCHANDLE> none = AddItems(items, unknown);
    std::vector<OPCHANDLE> added = AddItems(items, known);
    const bool shapes = none.empty() && added.size() == known.size();
    RemoveItems(items, added);
    return shapes;
  };
  ASSERT_TRUE(oneCallEach());
  const LiveBlocks before{LiveNewBlocks(), counting_->liveBlocks()};
  bool allRan = true;
  for (int i = 0; i < 4; ++i) allRan = oneCallEach() && allRan;
  const LiveBlocks after{LiveNewBlocks(), counting_->liveBlocks()};
  EXPECT_TRUE(allRan);
  EXPECT_GT(counting_->blocksHandedOut(), 0);
  // A little slack for what the connection's worker has in hand at the
  // moment of counting; a block per ID would be 40,000.
  EXPECT_LT(after.newBlocks - before.newBlocks, 100);
  EXPECT_LT(after.taskBlocks - before.taskBlocks, 100);
  items->Release();
  server->Release();
}

INSTANTIATE_TEST_SUITE_P(Models, ClientSessionMemoryTest,
                         ::testing::Values(ModelCase{"Apartment", kApartmentModel},
                                           ModelCase{"Free", kFreeModel}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orv::test
