// Data callbacks with many threads at once:
//   - in both models, a client whose OnDataChange blocks delays only its own
//     connection: another client keeps receiving its data changes, and the
//     host's updates, its tick and RefreshAllClients return while the slow
//     client is still inside its call;
//   - in the apartment model, a sink advised on the host's thread is called
//     on that thread (only while it dispatches messages), and one advised in
//     another apartment on the connection's worker;
//   - many clients advising, unadvising, adding and removing groups and
//     items, reading, writing, refreshing, cancelling and releasing while
//     host threads update and refresh and ask the clients to leave. Run
//     under ThreadSanitizer and AddressSanitizer, a race, a freed object
//     reached or a reference left behind shows here; a watchdog turns a
//     deadlock into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/task_memory.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"
#include "support/data_callback_sink.h"
#include "support/shutdown_sink.h"
#include "support/watchdog.h"
#include "tagdb/test_values.h"

namespace orv::test {
namespace {

using std::chrono::seconds;

std::basic_string<WCHAR> TagName(int i) {
  std::basic_string<WCHAR> name = OLESTR("Line.T");
  for (char c : std::to_string(i)) name.push_back(static_cast<WCHAR>(c));
  return name;
}

// One client connection with one group of items and its data callback.
struct Client {
  IOPCServer* server = nullptr;
  IOPCItemMgt* items = nullptr;
  IConnectionPoint* point = nullptr;
  OPCHANDLE group = 0;
  std::vector<OPCHANDLE> handles;

  // False when any step failed; what was made is released by Close.
  bool Open(IClassFactory* factory, const std::vector<std::basic_string<WCHAR>>& itemIds, DWORD rate) {
    void* object = nullptr;
    if (factory->CreateInstance(nullptr, IID_IOPCServer, &object) != S_OK) return false;
    server = static_cast<IOPCServer*>(object);
    DWORD revised = 0;
    if (FAILED(server->AddGroup(OLESTR(""), TRUE, rate, 0, nullptr, nullptr, 0, &group, &revised,
                                IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&items))))
      return false;
    std::vector<OPCITEMDEF> defs(itemIds.size());
    for (size_t i = 0; i < defs.size(); ++i) {
      defs[i] = OPCITEMDEF{};
      defs[i].szItemID = const_cast<WCHAR*>(itemIds[i].c_str());
      defs[i].bActive = TRUE;
      defs[i].hClient = static_cast<OPCHANDLE>(i + 1);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    if (FAILED(items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors)))
      return false;
    for (size_t i = 0; i < defs.size(); ++i) {
      if (errors[i] == S_OK) handles.push_back(results[i].hServer);
    }
    FreeTaskMemory(results);
    FreeTaskMemory(errors);
    IConnectionPointContainer* container = nullptr;
    if (items->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)) != S_OK)
      return false;
    const HRESULT found = container->FindConnectionPoint(IID_IOPCDataCallback, &point);
    container->Release();
    return found == S_OK;
  }

  bool Advise(IUnknown* sink) {
    DWORD cookie = 0;
    return point != nullptr && point->Advise(sink, &cookie) == S_OK;
  }

  template <class Interface>
  Interface* GroupInterface(REFIID iid) {
    void* object = nullptr;
    return items != nullptr && items->QueryInterface(iid, &object) == S_OK ? static_cast<Interface*>(object)
                                                                           : nullptr;
  }

  // Releases everything, the server object last: its release ends the connection.
  void Close() {
    if (point != nullptr) point->Release();
    if (items != nullptr) items->Release();
    if (server != nullptr) server->Release();
    *this = Client{};
  }
};

class DataCallbacksThreaded : public ServingTest {
 protected:
  void TearDown() override {
    ServingTest::TearDown();
    LockGuard guard(Library().lock);
    Library().addressSpace.clear();
  }
};

class DataCallbacksInBothModelsThreaded : public DataCallbacksThreaded,
                                          public ::testing::WithParamInterface<DWORD> {};

// Runs `work` on a thread of the multithreaded apartment: a client of the
// host's process outside the host's apartment.
void InMultithreadedApartment(const std::function<void()>& work) {
  std::thread client([&] {
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    work();
    if (SUCCEEDED(joined)) CoUninitialize();
  });
  client.join();
}

// OnDataChange that blocks, inside the call, until the test lets it go (at
// most 30 s, so that a failing test still ends).
class BlockingCall {
 public:
  void Enter() {
    std::unique_lock<std::mutex> hold(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait_for(hold, seconds(30), [this] { return released_; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, seconds(10), [this] { return entered_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int entered() {
    std::lock_guard<std::mutex> hold(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
};

TEST_P(DataCallbacksInBothModelsThreaded, ABlockedClientDelaysNeitherOtherClientsNorTheHost) {
  Watchdog watchdog("the slow-client test", seconds(90));
  Init(GetParam(), 10);
  const DWORD tag = CreateTagA(TagName(0).c_str(), Value::I4(0).arg(), 0x00C0, TRUE);
  ASSERT_NE(tag, 0xFFFFFFFFu);
  BlockingCall blocked;
  DataCallbackSink slowSink, fastSink;
  // Each client's latest value, noted on its worker as it arrives (the
  // records themselves are read there only).
  std::atomic<LONG> slowLatest{-1}, fastLatest{-1};
  auto noteLatest = [](DataCallbackSink& sink, std::atomic<LONG>& latest) {
    const CallbackRecord& last = sink.at(sink.count() - 1);
    if (!last.items.empty()) latest = last.items.back().value.lVal;
  };
  slowSink.onDataChange = [&] {
    if (slowSink.count() == 1) blocked.Enter();  // the first call blocks
    noteLatest(slowSink, slowLatest);
  };
  fastSink.onDataChange = [&] { noteLatest(fastSink, fastLatest); };
  // Both clients live outside the host's apartment, as a client in another
  // process does.
  Client slow, fast;
  InMultithreadedApartment([&] {
    ASSERT_TRUE(slow.Open(Factory(), {TagName(0)}, 10));
    ASSERT_TRUE(fast.Open(Factory(), {TagName(0)}, 10));
    ASSERT_TRUE(slow.Advise(&slowSink));
  });
  ASSERT_TRUE(blocked.WaitEntered()) << "the slow client's first data change";
  InMultithreadedApartment([&] { ASSERT_TRUE(fast.Advise(&fastSink)); });

  // Every update returns while the slow client is inside its call, and
  // reaches the fast client at its own rate, the host dispatching its
  // messages (its tick) meanwhile.
  constexpr LONG kUpdates = 20;
  for (LONG value = 1; value <= kUpdates; ++value) {
    ASSERT_TRUE(UpdateTag(tag, Value::I4(value).arg(), 0x00C0));
    ASSERT_TRUE(PumpUntil([&] { return fastLatest.load() == value; })) << "update " << value;
  }
  // RefreshAllClients asks and returns: the slow client is still inside its call.
  EXPECT_TRUE(RefreshAllClients());
  ASSERT_TRUE(UpdateTag(tag, Value::I4(kUpdates + 1).arg(), 0x00C0));
  EXPECT_TRUE(PumpUntil([&] { return fastLatest.load() == kUpdates + 1; }));
  EXPECT_EQ(slowSink.count(), 1u) << "the slow client is still in its first call";
  EXPECT_EQ(blocked.entered(), 1);

  blocked.Release();
  // Once it returns, the slow client catches up with the latest value.
  EXPECT_TRUE(PumpUntil([&] { return slowLatest.load() == kUpdates + 1; }));
  slow.Close();
  fast.Close();
  EXPECT_TRUE(WaitUntil(AllServersEnded));
  EXPECT_EQ(slowSink.refs, 0u);
  EXPECT_EQ(fastSink.refs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, DataCallbacksInBothModelsThreaded,
                         ::testing::Values(kFreeModel, kApartmentModel),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return std::string(info.param == kFreeModel ? "FreeThreaded" : "Apartment");
                         });

// In the apartment model the host's thread calls the sinks of its own
// apartment, and only those; every other sink is called on the
// connection's worker, whether the host dispatches messages or not.
TEST_F(DataCallbacksThreaded, TheHostThreadCallsOnlyTheSinksOfItsOwnApartment) {
  Watchdog watchdog("the sink-thread test", seconds(60));
  Init(kApartmentModel, 10);
  const DWORD tag = CreateTagA(TagName(0).c_str(), Value::I4(0).arg(), 0x00C0, TRUE);
  ASSERT_NE(tag, 0xFFFFFFFFu);
  const DWORD host = GetCurrentThreadId();
  const struct {
    const char* label;
    bool advisedOnHostThread;
  } cases[] = {
      {"a sink of the host's apartment", true},
      {"a sink of the multithreaded apartment", false},
  };
  LONG value = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DataCallbackSink sink;
    std::atomic<DWORD> calledOn{0};
    sink.onDataChange = [&] { calledOn = GetCurrentThreadId(); };
    Client client;
    auto open = [&] {
      ASSERT_TRUE(client.Open(Factory(), {TagName(0)}, 10));
      ASSERT_TRUE(client.Advise(&sink));
    };
    if (c.advisedOnHostThread) {
      open();
    } else {
      InMultithreadedApartment(open);
    }
    // The first data change, from whichever thread; then a new value.
    ASSERT_TRUE(PumpUntil([&] { return calledOn.load() != 0; }));
    calledOn = 0;
    ASSERT_TRUE(UpdateTag(tag, Value::I4(++value).arg(), 0x00C0));
    // Without the host dispatching, only the worker calls.
    const bool withoutHost = WaitUntil([&] { return calledOn.load() != 0; }, 300);
    EXPECT_EQ(withoutHost, !c.advisedOnHostThread);
    ASSERT_TRUE(PumpUntil([&] { return calledOn.load() != 0; }));
    EXPECT_EQ(calledOn.load() == host, c.advisedOnHostThread);
    client.Close();
    EXPECT_TRUE(PumpUntil(AllServersEnded));
    EXPECT_EQ(sink.refs, 0u);
  }
}

// ---------------------------------------------------------------------------
// The stress test

#if defined(__SANITIZE_THREAD__)
constexpr auto kStressDuration = std::chrono::milliseconds(1200);
#else
constexpr auto kStressDuration = std::chrono::milliseconds(2000);
#endif
constexpr int kStressTags = 16;
constexpr int kStressClients = 6;

// What one client thread keeps for the end of the test: its sinks must
// outlive every connection that may still hold them.
struct ClientSinks {
  std::vector<std::unique_ptr<DataCallbackSink>> data;
  std::vector<std::unique_ptr<ShutdownSink>> shutdown;
};

std::vector<std::basic_string<WCHAR>> RandomItemIds(std::mt19937& random) {
  std::vector<std::basic_string<WCHAR>> ids;
  const int count = 1 + static_cast<int>(random() % 5);
  for (int i = 0; i < count; ++i) ids.push_back(TagName(static_cast<int>(random() % kStressTags)));
  return ids;
}

// The write-result callback the stress test switches on and off: refuses odd
// values, reading the tag meanwhile as a host checking a write does.
HRESULT CALLBACK RefuseOddValues(DWORD handle, const VARIANT* value) {
  Value held;
  ReadTag(handle, held.out());
  return value->vt == VT_I4 && value->lVal % 2 != 0 ? OPC_E_RANGE : S_OK;
}

// The I/O calls of one round, on the client's group; results are not
// checked (items may be removed by another call of the round), only that
// nothing crashes, races or leaks.
void CallGroup(Client& client, std::mt19937& random) {
  if (client.handles.empty()) return;
  const DWORD count = static_cast<DWORD>(client.handles.size());
  OPCHANDLE* handles = client.handles.data();
  HRESULT* errors = nullptr;
  if (auto* sync = client.GroupInterface<IOPCSyncIO>(IID_IOPCSyncIO)) {
    OPCITEMSTATE* states = nullptr;
    if (SUCCEEDED(
            sync->Read(random() % 2 ? OPC_DS_CACHE : OPC_DS_DEVICE, count, handles, &states, &errors))) {
      for (DWORD i = 0; i < count; ++i) VariantClear(&states[i].vDataValue);
      FreeTaskMemory(states);
      FreeTaskMemory(errors);
    }
    std::vector<VARIANT> values(count, Value::I4(static_cast<LONG>(random() % 1000)).arg());
    if (SUCCEEDED(sync->Write(count, handles, values.data(), &errors))) FreeTaskMemory(errors);
    sync->Release();
  }
  if (auto* async = client.GroupInterface<IOPCAsyncIO2>(IID_IOPCAsyncIO2)) {
    DWORD cancelId = 0;
    if (SUCCEEDED(async->Read(count, handles, 7, &cancelId, &errors))) FreeTaskMemory(errors);
    if (random() % 2) async->Cancel2(cancelId);
    std::vector<VARIANT> values(count, Value::I4(static_cast<LONG>(random() % 1000)).arg());
    if (SUCCEEDED(async->Write(count, handles, values.data(), 8, &cancelId, &errors))) FreeTaskMemory(errors);
    async->Refresh2(OPC_DS_CACHE, 9, &cancelId);
    if (random() % 3 == 0) async->Cancel2(cancelId);
    async->SetEnable(random() % 4 != 0 ? TRUE : FALSE);
    BOOL enabled = FALSE;
    async->GetEnable(&enabled);
    async->Release();
  }
}

// One client's round: a connection with a group, sinks advised (and some
// unadvised again), I/O, items removed, and the connection ended in one of
// the ways a client ends it.
void ClientRound(IClassFactory* factory, std::mt19937& random, ClientSinks& sinks) {
  Client client;
  if (!client.Open(factory, RandomItemIds(random), 10)) {
    client.Close();
    return;
  }
  sinks.data.push_back(std::make_unique<DataCallbackSink>());
  DataCallbackSink& sink = *sinks.data.back();
  if (random() % 2) {
    // A client that reads back from inside its data change, through a
    // reference it lets go of (under its own mutex) before the round ends.
    struct ReadBack {
      std::mutex mutex;
      IOPCSyncIO* sync = nullptr;
      OPCHANDLE item = 0;
    };
    auto readBack = std::make_shared<ReadBack>();
    readBack->sync = client.GroupInterface<IOPCSyncIO>(IID_IOPCSyncIO);
    readBack->item = client.handles.empty() ? 0 : client.handles.front();
    sink.onDataChange = [readBack] {
      std::lock_guard<std::mutex> hold(readBack->mutex);
      OPCITEMSTATE* states = nullptr;
      HRESULT* errors = nullptr;
      if (readBack->sync != nullptr &&
          SUCCEEDED(readBack->sync->Read(OPC_DS_CACHE, 1, &readBack->item, &states, &errors))) {
        VariantClear(&states[0].vDataValue);
        FreeTaskMemory(states);
        FreeTaskMemory(errors);
      }
    };
    client.Advise(&sink);
    CallGroup(client, random);
    client.point->Unadvise(1);
    std::lock_guard<std::mutex> hold(readBack->mutex);
    if (readBack->sync != nullptr) readBack->sync->Release();
    readBack->sync = nullptr;
  } else {
    client.Advise(&sink);
  }
  if (random() % 2) {
    sinks.shutdown.push_back(std::make_unique<ShutdownSink>());
    AdviseShutdown(client.server, *sinks.shutdown.back());
  }
  CallGroup(client, random);
  if (random() % 3 == 0 && !client.handles.empty()) {
    HRESULT* errors = nullptr;
    if (SUCCEEDED(client.items->RemoveItems(1, client.handles.data(), &errors))) FreeTaskMemory(errors);
  }
  switch (random() % 3) {
    case 0:  // the group removed while the client still holds it
      client.server->RemoveGroup(client.group, FALSE);
      break;
    case 1:  // removed by force
      client.server->RemoveGroup(client.group, TRUE);
      break;
    default:  // the server released with its group and sink still there
      break;
  }
  client.Close();
}

TEST_F(DataCallbacksThreaded, ManyClientsAndHostThreadsAtOnce) {
  Watchdog watchdog("the data-callback stress test", seconds(120));
  Init(kFreeModel, 10);
  std::vector<DWORD> tags;
  for (int i = 0; i < kStressTags; ++i) {
    tags.push_back(CreateTagA(TagName(i).c_str(), Value::I4(0).arg(), 0x00C0, TRUE));
    ASSERT_NE(tags.back(), 0xFFFFFFFFu);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStressDuration;
  auto running = [deadline] { return std::chrono::steady_clock::now() < deadline; };
  std::vector<ClientSinks> sinks(kStressClients);
  std::atomic<int> rounds{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kStressClients; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c + 1));
      while (running()) {
        ClientRound(Factory(), random, sinks[c]);
        ++rounds;
      }
    });
  }
  // Two host threads update, one singly and one in batches.
  for (int h = 0; h < 2; ++h) {
    threads.emplace_back([&, h] {
      std::mt19937 random(static_cast<unsigned>(100 + h));
      LONG value = 0;
      while (running()) {
        if (h == 0) {
          UpdateTag(tags[random() % tags.size()], Value::I4(++value).arg(), 0x00C0);
        } else {
          StartUpdateTags();
          for (int i = 0; i < 4; ++i)
            UpdateTagToList(tags[random() % tags.size()], Value::I4(++value).arg(), 0x00C0);
          if (random() % 8 == 0) RefreshAllClients();  // queued for the end of the batch
          EndUpdateTags();
        }
        std::this_thread::yield();
      }
    });
  }
  threads.emplace_back([&] {
    std::mt19937 random(200);
    while (running()) {
      if (random() % 4 == 0) {
        RequestDisconnect();
      } else {
        RefreshAllClients();
      }
      // Writes decided by the host and writes not, and the switch between
      // them while writes are under way.
      if (random() % 3 == 0) EnableWriteResultNotification(random() % 2 ? RefuseOddValues : nullptr, TRUE);
      Sleep(1);
    }
  });
  for (std::thread& thread : threads) thread.join();
  EnableWriteResultNotification(nullptr, TRUE);
  EXPECT_GT(rounds.load(), 0);

  EXPECT_TRUE(WaitUntil(AllServersEnded)) << "every connection ended";
  EXPECT_EQ(NumbrClientConnections(), 0);
  for (const ClientSinks& client : sinks) {
    for (const auto& sink : client.data) EXPECT_EQ(sink->refs, 0u);
    for (const auto& sink : client.shutdown) EXPECT_EQ(sink->refs, 0u);
  }
}

}  // namespace
}  // namespace orv::test
