// InitOrvane, InitOrvaneB, UninitOrvane, SetThreadingModel, SetServerState
// and InitOrvane again after UninitOrvane.
#include "host/lifecycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core/task_memory.h"
#include "server/server_lifetime.h"
#include "server/serving_fixture.h"

#ifndef _WIN32
#include "platform/linux/ole32/com_apartment.h"
#endif

namespace {

using orv::test::kApartmentModel;
using orv::test::kFreeModel;
using orv::test::kTestClassId;
using orv::test::MillisecondsSince;
using orv::test::WaitUntil;

constexpr CLSID kOtherClassId = {
    0x0B7E5D31, 0x62A4, 0x4C0F, {0x9E, 0x11, 0x5A, 0x3C, 0x77, 0xD2, 0x08, 0xB4}};

// The COM initialisations InitOrvane made on the calling thread and has not
// undone yet.
unsigned LibraryComInitialisationsHere() {
  orv::LibraryState& state = orv::Library();
  std::lock_guard<std::mutex> hold(state.lifecycleMutex);
  for (const auto& made : state.comInitialisations) {
    if (made.thread == GetCurrentThreadId()) return made.count;
  }
  return 0;
}

uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

class LifecycleTest : public orv::test::ServingTest {};

TEST_F(LifecycleTest, InitialisesOnceUntilUninitialised) {
  FILETIME before{};
  GetSystemTimeAsFileTime(&before);
  ASSERT_TRUE(InitOrvane(kTestClassId, 100));
  orv::LibraryState& state = orv::Library();
  EXPECT_TRUE(state.initialised.load());
  EXPECT_FALSE(InitOrvane(kOtherClassId, 50));  // nothing changes
  EXPECT_EQ(state.serverRate.load(), 100u);
  {
    orv::LockGuard guard(state.lock);
    EXPECT_TRUE(IsEqualCLSID(state.classId, kTestClassId));
    EXPECT_GE(Ticks(state.startTime), Ticks(before));
  }
  // Task memory comes from COM's allocator from now on.
  void* block = orv::AllocTaskMemory(16);
  ASSERT_NE(block, nullptr);
  CoTaskMemFree(block);

  EXPECT_TRUE(UninitOrvane());
  EXPECT_FALSE(state.initialised.load());
  EXPECT_TRUE(InitOrvane(kOtherClassId, 100));
}

TEST_F(LifecycleTest, InitOrvaneBTakesTheClassIdentifierByPointer) {
  EXPECT_FALSE(InitOrvaneB(nullptr, 100));
  EXPECT_FALSE(orv::Library().initialised.load());
  ASSERT_TRUE(InitOrvaneB(&kOtherClassId, 100));
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_TRUE(IsEqualCLSID(orv::Library().classId, kOtherClassId));
}

struct RateCase {
  DWORD requested;
  DWORD used;
};

class ServerRateTest : public orv::test::ServingTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(ServerRateTest, InitOrvaneAndResetServerRateNeverGoBelowTenMilliseconds) {
  ASSERT_TRUE(InitOrvane(kTestClassId, GetParam().requested));
  EXPECT_EQ(orv::Library().serverRate.load(), GetParam().used);
  ASSERT_TRUE(ResetServerRate(1000));
  EXPECT_EQ(orv::Library().serverRate.load(), 1000u);
  EXPECT_TRUE(ResetServerRate(GetParam().requested));
  EXPECT_EQ(orv::Library().serverRate.load(), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(Rates, ServerRateTest,
                         ::testing::Values(RateCase{0, 10}, RateCase{5, 10}, RateCase{9, 10},
                                           RateCase{10, 10}, RateCase{11, 11}, RateCase{250, 250},
                                           RateCase{0xFFFFFFFFu, 0xFFFFFFFFu}));

TEST_F(LifecycleTest, TheLastThreadingModelBeforeInitialisationCounts) {
  orv::LibraryState& state = orv::Library();
  EXPECT_TRUE(SetThreadingModel(kApartmentModel));
  EXPECT_TRUE(SetThreadingModel(kFreeModel));
  EXPECT_EQ(state.threadingModel.load(), orv::ThreadingModel::kFree);
  EXPECT_TRUE(SetThreadingModel(7));  // any value but 2 is free-threaded
  EXPECT_EQ(state.threadingModel.load(), orv::ThreadingModel::kFree);
  ASSERT_TRUE(InitOrvane(kTestClassId, 100));
  EXPECT_TRUE(orv::TimerThreadRunning(state));
  EXPECT_TRUE(SetThreadingModel(kApartmentModel));  // too late: no effect
  EXPECT_EQ(state.threadingModel.load(), orv::ThreadingModel::kFree);
}

TEST_F(LifecycleTest, SetServerStateTakesAnyValue) {
  SetServerState(4);
  EXPECT_EQ(orv::Library().serverState.load(), 4u);
  SetServerState(99);
  EXPECT_EQ(orv::Library().serverState.load(), 99u);
}

// Incoming calls must be authenticated at packet integrity: Windows' DCOM
// hardening refuses remote clients below it. Who may call is the AppID's
// AccessPermission: the security asked for is the AppID's.
TEST(ComSecurityTest, IncomingCallsNeedPacketIntegrityAndTheAppIdsAccessPermission) {
  EXPECT_EQ(orv::kProcessComSecurity.authenticationLevel,
            static_cast<DWORD>(RPC_C_AUTHN_LEVEL_PKT_INTEGRITY));
  EXPECT_EQ(orv::kProcessComSecurity.impersonationLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IDENTIFY));
  EXPECT_EQ(orv::kProcessComSecurity.capabilities, static_cast<DWORD>(EOAC_APPID));
}

#ifndef _WIN32
// Linux only (Windows keeps what was asked for to itself): InitOrvane names
// the host's class identifier as the AppID whose security the process takes,
// never a null descriptor, with which COM would check no caller. Each
// InitOrvane asks again (a later one comes too late and changes nothing).
TEST_F(LifecycleTest, ProcessSecurityIsTheHostsAppId) {
  for (const CLSID& classId : {kTestClassId, kOtherClassId}) {
    ASSERT_TRUE(InitOrvane(classId, 100));
    const orv::com::SecurityRequest request = orv::com::lastSecurityRequest();
    EXPECT_TRUE(request.made);
    EXPECT_EQ(request.capabilities, static_cast<DWORD>(EOAC_APPID));
    EXPECT_TRUE(request.namesAppId);
    EXPECT_TRUE(IsEqualGUID(request.appId, classId));
    EXPECT_EQ(request.authenticationLevel, orv::kProcessComSecurity.authenticationLevel);
    EXPECT_EQ(request.impersonationLevel, orv::kProcessComSecurity.impersonationLevel);
    EXPECT_TRUE(UninitOrvane());
  }
}
#endif

// A host thread already in a single-threaded apartment cannot join the
// multithreaded one: InitOrvane goes on, ticks the apartment way and leaves
// the host's COM as it was.
TEST_F(LifecycleTest, FreeThreadedOnAnApartmentThreadTicksTheApartmentWay) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // the host's own
  orv::LibraryState& state = orv::Library();
  Init(kFreeModel, 100);
  EXPECT_EQ(LibraryComInitialisationsHere(), 0u);
  EXPECT_TRUE(orv::TimerThreadRunning(state));  // it paces the apartment tick too
  EXPECT_EQ(state.apartmentTickThread.load(), GetCurrentThreadId());
  {
    orv::LockGuard guard(state.lock);
    EXPECT_NE(state.windowTimerId, 0u);
  }
  EXPECT_TRUE(UninitOrvane());
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // still initialised by the host
  CoUninitialize();
  CoUninitialize();
}

TEST_F(LifecycleTest, UninitialisingTwiceUndoesComOnce) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // the host's own
  Init(kApartmentModel, 100);
  EXPECT_EQ(LibraryComInitialisationsHere(), 1u);
  EXPECT_TRUE(UninitOrvane());
  EXPECT_TRUE(UninitOrvane());
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // the host's initialisation is intact
  CoUninitialize();
  CoUninitialize();
}

TEST_F(LifecycleTest, UninitOrvaneReturnsAtOnceWithoutClients) {
  Init(kFreeModel, 20);
  Disconnect(Connect());
  ASSERT_TRUE(WaitUntil(AllServersEnded));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(UninitOrvane());
  EXPECT_LT(MillisecondsSince(start), 1000);
}

// Slow by nature: the wait for a client that never releases is bounded at 5 s,
// of which the last moments are kept for a pass at work.
TEST_F(LifecycleTest, UninitOrvaneGivesUpOnAClientThatNeverReleasesAfterFiveSeconds) {
  Init(kFreeModel, 20);
  COPCServer* stubborn = Connect();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(UninitOrvane());
  const int64_t waited = MillisecondsSince(start);
  EXPECT_GE(waited, orv::kServerWaitMs - orv::kUninitPassEndWaitMs - 100);
  EXPECT_LT(waited, orv::kServerWaitMs + 1000);
  // The connection stays, but is scanned no more; new ones are refused.
  EXPECT_EQ(NumbrClientConnections(), 1);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  // Its worker still wakes with the tick, so that a late release frees it.
  const uint64_t cycles = stubborn->workerCycles();
  const uint64_t passes = stubborn->groupPasses();
  EXPECT_TRUE(WaitUntil([&] { return stubborn->workerCycles() > cycles + 2; }));
  EXPECT_EQ(stubborn->groupPasses(), passes);
  Disconnect(stubborn);
  EXPECT_TRUE(WaitUntil(AllServersEnded));
}

// InitOrvane waits for the timer thread it starts and UninitOrvane for the
// clients to end; both need the global lock, which the calling thread's
// update batch holds. Inside a batch both refuse and change nothing (in the
// free-threaded model InitOrvane used to wait for ever).
class InsideABatchTest : public orv::test::ServingTest, public ::testing::WithParamInterface<DWORD> {
 protected:
  void TearDown() override {
    while (EndUpdateTags()) {
    }
    ServingTest::TearDown();
  }
};

TEST_P(InsideABatchTest, InitOrvaneRefusesAndStartsNothing) {
  orv::LibraryState& state = orv::Library();
  ASSERT_TRUE(SetThreadingModel(GetParam()));
  ASSERT_TRUE(StartUpdateTags());
  EXPECT_FALSE(InitOrvane(kTestClassId, 100));
  EXPECT_FALSE(InitOrvaneB(&kTestClassId, 100));
  EXPECT_FALSE(state.initialised.load());
  EXPECT_FALSE(orv::TimerThreadRunning(state));
  {
    orv::LockGuard guard(state.lock);
    EXPECT_EQ(state.windowTimerId, 0u);
  }
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_TRUE(InitOrvane(kTestClassId, 100));
}

TEST_P(InsideABatchTest, UninitOrvaneRefusesAndKeepsServing) {
  orv::LibraryState& state = orv::Library();
  Init(GetParam(), 20);
  COPCServer* client = Connect();
  ASSERT_TRUE(StartUpdateTags());
  EXPECT_FALSE(UninitOrvane());
  EXPECT_TRUE(state.initialised.load());
  ASSERT_TRUE(EndUpdateTags());
  // Still serving: the client stays connected and new connections are made.
  EXPECT_EQ(NumbrClientConnections(), 1);
  Disconnect(Connect());
  Disconnect(client);
  ASSERT_TRUE(WaitUntil(AllServersEnded));
  EXPECT_TRUE(UninitOrvane());
  EXPECT_FALSE(state.initialised.load());
}

INSTANTIATE_TEST_SUITE_P(BothModels, InsideABatchTest, ::testing::Values(kApartmentModel, kFreeModel),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == kFreeModel ? std::string("FreeThreaded")
                                                           : std::string("Apartment");
                         });

// A class object of the host's own, registered under the class identifier
// InitOrvane is given.
class OtherClassObject final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    const bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory);
    *ppv = known ? static_cast<IClassFactory*>(this) : nullptr;
    if (!known) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  ULONG references_ = 1;
};

// Another object holds the class identifier, so InitOrvane cannot register
// its class object: it fails and leaves nothing started - COM as the host
// had it, no tick, no task allocator, no registration, the class
// identifier remembered before - and succeeds once the other object is gone.
TEST_F(LifecycleTest, InitOrvaneFailsAndUndoesItsStartWhenItsClassObjectIsNotRegistered) {
  orv::LibraryState& state = orv::Library();
  for (const DWORD model : {kApartmentModel, kFreeModel}) {
    SCOPED_TRACE(model == kApartmentModel ? "apartment-threaded" : "free-threaded");
    const DWORD hostCom = model == kApartmentModel ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    ASSERT_EQ(CoInitializeEx(nullptr, hostCom), S_OK);  // the host's own
    OtherClassObject other;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kTestClassId, &other, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
      orv::LockGuard guard(state.lock);
      state.classId = kOtherClassId;
    }
    ASSERT_TRUE(SetThreadingModel(model));

    EXPECT_FALSE(InitOrvane(kTestClassId, 10));
    EXPECT_FALSE(state.initialised.load());
    EXPECT_EQ(state.taskAllocator.load(), nullptr);
    EXPECT_EQ(state.classFactoryCookie, 0u);
    EXPECT_FALSE(orv::TimerThreadRunning(state));
    EXPECT_EQ(LibraryComInitialisationsHere(), 0u);
    {
      orv::LockGuard guard(state.lock);
      EXPECT_EQ(state.windowTimerId, 0u);
      EXPECT_TRUE(IsEqualCLSID(state.classId, kOtherClassId));
    }
    void* found = nullptr;
    ASSERT_EQ(CoGetClassObject(kTestClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, &found), S_OK);
    EXPECT_EQ(found, static_cast<void*>(static_cast<IClassFactory*>(&other)));
    static_cast<IUnknown*>(found)->Release();

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_TRUE(InitOrvane(kTestClassId, 10));
    orv::test::ResetServing();
    CoUninitialize();  // the host's own was the last one left
    EXPECT_EQ(CoInitializeEx(nullptr, hostCom), S_OK);
    CoUninitialize();
  }
}

// Without its timer thread the free-threaded model would serve clients that
// are never scanned (the host thread of that model dispatches no messages):
// InitOrvane fails instead and leaves nothing started, and succeeds once a
// thread can be had.
bool RefuseThread(orv::Thread&, orv::ThreadProc, void*) noexcept {
  return false;
}

TEST_F(LifecycleTest, InitOrvaneFailsWhenTheFreeThreadedTickCannotStart) {
  orv::LibraryState& state = orv::Library();
  ASSERT_TRUE(SetThreadingModel(kFreeModel));
  orv::startTimerThread = RefuseThread;
  EXPECT_FALSE(InitOrvane(kTestClassId, 50));
  orv::startTimerThread = orv::startThread;
  EXPECT_FALSE(state.initialised.load());
  EXPECT_FALSE(orv::TimerThreadRunning(state));
  EXPECT_EQ(state.taskAllocator.load(), nullptr);
  EXPECT_EQ(state.classFactoryCookie, 0u);
  EXPECT_EQ(LibraryComInitialisationsHere(), 0u);
  {
    orv::LockGuard guard(state.lock);
    EXPECT_EQ(state.windowTimerId, 0u) << "no apartment timer in its place";
  }
  void* found = nullptr;
  EXPECT_NE(CoGetClassObject(kTestClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, &found), S_OK);
  if (found != nullptr) static_cast<IUnknown*>(found)->Release();

  ASSERT_TRUE(InitOrvane(kTestClassId, 50));
  EXPECT_TRUE(orv::TimerThreadRunning(state));
  EXPECT_EQ(state.serverRate.load(), 50u);
}

// COM can be uninitialised only on its own thread: UninitOrvane on another
// thread leaves that thread's COM alone, and the initialisations InitOrvane
// made are undone, all of them, by an UninitOrvane on the thread that made
// them.
class LifecycleThreaded : public orv::test::ServingTest {};

TEST_F(LifecycleThreaded, UninitOrvaneUndoesComOnlyOnTheThreadThatInitialisedIt) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // the host's own
  Init(kApartmentModel, 100);
  std::thread other([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);  // that thread's own
    EXPECT_TRUE(UninitOrvane());
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // still initialised
    CoUninitialize();
    CoUninitialize();
  });
  other.join();
  EXPECT_EQ(LibraryComInitialisationsHere(), 1u);
  Init(kApartmentModel, 100);
  EXPECT_EQ(LibraryComInitialisationsHere(), 2u);
  EXPECT_TRUE(UninitOrvane());
  EXPECT_EQ(LibraryComInitialisationsHere(), 0u);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // the host's own is left...
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);  // ...and only that one
  CoUninitialize();
}

class ReinitialiseTest : public orv::test::ServingTest {};

// One factory object and one registration serve every initialisation.
TEST_F(ReinitialiseTest, ReusesTheClassFactoryAndRegistersItOnce) {
  Init(kApartmentModel, 100);
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  ASSERT_TRUE(UninitOrvane());
  Init(kApartmentModel, 100);
  EXPECT_EQ(Factory(), factory);
  EXPECT_NE(orv::Library().classFactoryCookie, 0u);
  void* object = nullptr;
  ASSERT_EQ(CoGetClassObject(kTestClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(factory));
  static_cast<IUnknown*>(object)->Release();
  Disconnect(Connect());
}

// The timer thread of the first initialisation is kept, not doubled.
struct TimerThreadStarts {
  static int& count() {
    static int n = 0;
    return n;
  }
  static bool Counted(orv::Thread& thread, orv::ThreadProc proc, void* arg) noexcept {
    ++count();
    return orv::startThread(thread, proc, arg);
  }
};

TEST_F(ReinitialiseTest, KeepsTheTimerThreadOfTheFreeThreadedModel) {
  orv::LibraryState& state = orv::Library();
  TimerThreadStarts::count() = 0;
  orv::startTimerThread = TimerThreadStarts::Counted;
  Init(kFreeModel, 100);
  ASSERT_TRUE(UninitOrvane());
  EXPECT_TRUE(orv::TimerThreadRunning(state));  // the tick outlives UninitOrvane
  Init(kFreeModel, 20);
  orv::startTimerThread = orv::startThread;
  EXPECT_EQ(TimerThreadStarts::count(), 1);
  // The kept thread runs at the new rate.
  COPCServer* server = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server->workerCycles() >= 1; }));
  const uint64_t start = server->workerCycles();
  EXPECT_TRUE(WaitUntil([&] { return server->workerCycles() >= start + 5; }, 5000));
}

// The timer thread paces both models; the apartment timer and the host's
// share of the tick go with the apartment model.
TEST_F(ReinitialiseTest, SwitchingModelsStopsTheEarlierTick) {
  orv::LibraryState& state = orv::Library();
  Init(kFreeModel, 100);
  ASSERT_TRUE(UninitOrvane());
  Init(kApartmentModel, 100);
  EXPECT_TRUE(orv::TimerThreadRunning(state));
  EXPECT_EQ(state.apartmentTickThread.load(), GetCurrentThreadId());
  {
    orv::LockGuard guard(state.lock);
    EXPECT_NE(state.windowTimerId, 0u);
  }
  ASSERT_TRUE(UninitOrvane());
  Init(kFreeModel, 100);
  EXPECT_TRUE(orv::TimerThreadRunning(state));
  EXPECT_EQ(state.apartmentTickThread.load(), 0u);
  orv::LockGuard guard(state.lock);
  EXPECT_EQ(state.windowTimerId, 0u);
}

// The client side of unloading, with short waits. A connection whose client
// never lets go is given up: its worker ends without freeing the object the
// client still holds, and nothing is left running.
class TeardownThreaded : public orv::test::ServingTest {};

TEST_F(TeardownThreaded, GivesUpOnClientsLeftAfterTheWaitAndStopsEverything) {
  orv::LibraryState& state = orv::Library();
  Init(kFreeModel, 10);
  orv::test::DisconnectLog::Reset();
  EnableDisconnectNotification(orv::test::DisconnectLog::Record);
  COPCServer* stubborn = Connect();
  COPCServer* released = Connect();
  Disconnect(released);

  orv::EndServing(state, 300);
  EXPECT_EQ(state.liveServerCount.load(), 0);  // every worker has left
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_FALSE(orv::TimerThreadRunning(state));
  EXPECT_EQ(state.classFactory, nullptr);
  EXPECT_EQ(state.taskAllocator.load(), nullptr);

  // The object is still there for its client, and its release changes nothing.
  const uint64_t cycles = stubborn->workerCycles();
  void* object = nullptr;
  EXPECT_EQ(stubborn->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(stubborn->Release(), 1u);
  Disconnect(stubborn);
  EXPECT_EQ(orv::test::DisconnectLog::calls().load(), 1);  // the first client only
  EXPECT_EQ(stubborn->workerCycles(), cycles);

  // Back to a state that can serve again (only tests do this): the object
  // given up is freed by hand, counted once more so that freeing it counts
  // it out.
  state.servingEnded = false;
  state.liveServerCount.fetch_add(1);
  stubborn->ReleaseHold();
  EXPECT_EQ(state.liveServerCount.load(), 0);
}

// Unloading without UninitOrvane first: from the start of the teardown no new
// connection is made, so none can be set up after the workers were told to
// end or reach the list and the lock as they are destroyed.
TEST_F(TeardownThreaded, RefusesNewConnectionsOnceItHasBegun) {
  orv::LibraryState& state = orv::Library();
  Init(kFreeModel, 10);
  orv::EndServing(state, 300);
  void* object = reinterpret_cast<void*>(1);
  const HRESULT hr = orv::CreateServerObject(IID_IUnknown, &object);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_EQ(state.liveServerCount.load(), 0);
  state.servingEnded = false;  // back to a state that can serve again (only tests do this)
  if (SUCCEEDED(hr)) static_cast<IUnknown*>(object)->Release();
}

}  // namespace
