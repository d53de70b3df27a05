// The class factory, the server object's IUnknown and interface table, the
// life of a connection (list, disconnect callback, worker, liveServerCount)
// and the group list operations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "groups/opc_group.h"
#include "server/server_lifetime.h"
#include "server/serving_fixture.h"

namespace {

using orv::test::DisconnectLog;
using orv::test::kApartmentModel;
using orv::test::kFreeModel;
using orv::test::kTestClassId;
using orv::test::WaitUntil;

constexpr IID kIID_IOPCServer = {
    0x39C13A4D, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
constexpr IID kIID_IOPCServerPublicGroups = {
    0x39C13A4E, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
constexpr IID kIID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class ClassFactoryTest : public orv::test::ServingTest {};

TEST_F(ClassFactoryTest, RefusesConnectionsOutsideInitialisation) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(orv::CreateServerObject(IID_IUnknown, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);

  Init(kApartmentModel, 100);
  COPCServer* server = Connect();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(NumbrClientConnections(), 1);
  Disconnect(server);
  ASSERT_TRUE(UninitOrvane());

  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(orv::Library().liveServerCount.load(), 0);
}

TEST_F(ClassFactoryTest, RefusesAggregation) {
  Init(kApartmentModel, 100);
  IUnknown* outer = Connect();  // any object will do as the would-be outer one
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(NumbrClientConnections(), 1);
}

TEST_F(ClassFactoryTest, AnswersItsOwnInterfacesAndCountsLocks) {
  Init(kApartmentModel, 100);
  IClassFactory* factory = Factory();
  ASSERT_NE(factory, nullptr);
  for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
    void* object = nullptr;
    ASSERT_EQ(factory->QueryInterface(*iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(factory));
    static_cast<IUnknown*>(object)->Release();
  }
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->QueryInterface(kIID_IOPCServer, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);

  const LONG locks = orv::Library().factoryLockCount.load();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(orv::Library().factoryLockCount.load(), locks + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(orv::Library().factoryLockCount.load(), locks);
  EXPECT_EQ(NumbrClientConnections(), 0);
}

// The factory is registered as a multiple-use local server, which its own
// process finds with CoGetClassObject from the registering apartment.
TEST_F(ClassFactoryTest, IsFoundThroughComAfterInitialisation) {
  Init(kApartmentModel, 100);
  void* object = nullptr;
  ASSERT_EQ(CoGetClassObject(kTestClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(Factory()));
  static_cast<IUnknown*>(object)->Release();
}

class ServerObjectTest : public orv::test::ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    Init(kApartmentModel, 100);
  }
};

// Interfaces whose objects are not part of the server yet, and ones it never has.
class UnansweredInterfaceTest : public ServerObjectTest, public ::testing::WithParamInterface<const IID*> {};

TEST_P(UnansweredInterfaceTest, CreateInstanceLeavesNothingBehind) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->CreateInstance(nullptr, *GetParam(), &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(NumbrClientConnections(), 0);
  // The refused object is destroyed by the call itself, not by a worker.
  EXPECT_EQ(orv::Library().liveServerCount.load(), 0);
}

TEST_P(UnansweredInterfaceTest, QueryInterfaceOnAConnectionClearsTheOutPointer) {
  COPCServer* server = Connect();
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(server->QueryInterface(*GetParam(), &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(server->refCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(NotInTheTable, UnansweredInterfaceTest,
                         ::testing::Values(&kIID_IOPCServerPublicGroups, &kIID_IPersistFile, &IID_IPersist,
                                           &IID_IClassFactory));

TEST_F(ServerObjectTest, CountsEveryReferenceOnTheServerObject) {
  COPCServer* server = Connect();
  ASSERT_EQ(server->refCount(), 1u);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, &first), S_OK);
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, &second), S_OK);
  EXPECT_EQ(first, static_cast<void*>(server));
  EXPECT_EQ(second, first);
  EXPECT_EQ(server->refCount(), 3u);
  EXPECT_EQ(server->AddRef(), 4u);
  EXPECT_EQ(server->Release(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(first)->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(second)->Release(), 1u);
  EXPECT_EQ(NumbrClientConnections(), 1);
  EXPECT_EQ(server->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(server->refCount(), 1u);
}

TEST_F(ServerObjectTest, ReleaseTellsTheHostTheConnectionsThatRemain) {
  EnableDisconnectNotification(DisconnectLog::Record);
  COPCServer* first = Connect();
  COPCServer* second = Connect();
  ASSERT_EQ(NumbrClientConnections(), 2);

  first->AddRef();
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(DisconnectLog::calls().load(), 0);  // not the last reference

  Disconnect(first);
  EXPECT_EQ(NumbrClientConnections(), 1);  // at once, before the worker ends
  EXPECT_EQ(DisconnectLog::calls().load(), 1);
  EXPECT_EQ(DisconnectLog::lastRemaining().load(), 1);

  Disconnect(second);
  EXPECT_EQ(DisconnectLog::calls().load(), 2);
  EXPECT_EQ(DisconnectLog::lastRemaining().load(), 0);
  EXPECT_TRUE(WaitUntil(AllServersEnded));
}

TEST_F(ServerObjectTest, ReleasingAnObjectNoLongerListedChangesNothing) {
  EnableDisconnectNotification(DisconnectLog::Record);
  COPCServer* server = Connect();
  server->AddHold();  // keeps the object's memory while the test looks at it
  Disconnect(server);
  ASSERT_EQ(DisconnectLog::calls().load(), 1);
  EXPECT_FALSE(orv::ReleaseServerObject(server));
  EXPECT_EQ(DisconnectLog::calls().load(), 1);
  server->ReleaseHold();
  EXPECT_TRUE(WaitUntil(AllServersEnded));
}

// liveServerCount covers an object until it has ended: its worker has let
// go of it and nothing else holds it.
TEST_F(ServerObjectTest, LiveCountFallsOnlyWhenTheObjectHasEnded) {
  COPCServer* server = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server->workerCycles() >= 1; }));
  server->AddHold();  // as a walk over the server list would
  Disconnect(server);
  EXPECT_EQ(NumbrClientConnections(), 0);
  // The worker ends at once (the release woke it), but the object is still held.
  EXPECT_FALSE(WaitUntil(AllServersEnded, 300));
  EXPECT_EQ(orv::Library().liveServerCount.load(), 1);
  server->ReleaseHold();  // the last hold destroys it
  EXPECT_EQ(orv::Library().liveServerCount.load(), 0);
}

// In the apartment model nothing pulses the tick after a release, so a
// worker still in its first cycle when the release's pulse came must not be
// left waiting for a pulse that never comes.
TEST_F(ServerObjectTest, ReleaseRightAfterConnectEndsTheWorkerWithoutATick) {
  for (int i = 0; i < 50; ++i) {
    COPCServer* server = Connect();
    Disconnect(server);
    ASSERT_TRUE(WaitUntil(AllServersEnded, 5000)) << "connection " << i;
  }
}

TEST_F(ServerObjectTest, AFailedWorkerStartIsAnErrorThatLeavesNothingBehind) {
  EnableDisconnectNotification(DisconnectLog::Record);
  orv::startWorkerThread = [](orv::Thread&, orv::ThreadProc, void*) noexcept { return false; };
  void* object = reinterpret_cast<void*>(1);
  const HRESULT hr = Factory()->CreateInstance(nullptr, IID_IUnknown, &object);
  orv::startWorkerThread = orv::startThread;
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_EQ(orv::Library().liveServerCount.load(), 0);
  EXPECT_EQ(DisconnectLog::calls().load(), 0);  // never a connection
  // The next client is served normally.
  EXPECT_NE(Connect(), nullptr);
}

TEST_F(ServerObjectTest, RecordsItsCreationTime) {
  FILETIME before{};
  FILETIME after{};
  GetSystemTimeAsFileTime(&before);
  COPCServer* server = Connect();
  GetSystemTimeAsFileTime(&after);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  EXPECT_GE(ticks(server->createTime()), ticks(before));
  EXPECT_LE(ticks(server->createTime()), ticks(after));
  EXPECT_TRUE(server->clientName().empty());
}

// The list keeps its groups in order under distinct handles, and their names
// in step with it: a detached group's name is free again.
TEST_F(ServerObjectTest, GroupListKeepsOrderAndGivesDistinctHandles) {
  COPCServer* server = Connect();
  const WCHAR* const names[] = {OLESTR("a"), OLESTR("b"), OLESTR("c")};
  COPCGroup* groups[3];
  for (int i = 0; i < 3; ++i) {
    orv::GroupState state;
    state.name = names[i];
    groups[i] = new COPCGroup(*server, state);
  }
  {
    orv::LockGuard guard(orv::Library().lock);
    DWORD handles[3];
    for (int i = 0; i < 3; ++i) {
      handles[i] = server->AttachGroup(groups[i]);
      EXPECT_NE(handles[i], 0u);
    }
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(handles[1], handles[2]);
    EXPECT_NE(handles[0], handles[2]);
    ASSERT_EQ(server->GroupCount(), 3u);
    EXPECT_EQ(server->GroupAt(1), groups[1]);
    EXPECT_EQ(server->GroupAt(3), nullptr);
    EXPECT_EQ(server->GroupIndexOf(handles[2]), 2u);
    EXPECT_EQ(server->GroupNamed(OLESTR("b")), groups[1]);

    EXPECT_TRUE(server->DetachGroupAt(1));  // the list closes up
    EXPECT_EQ(server->GroupCount(), 2u);
    EXPECT_EQ(server->GroupAt(1), groups[2]);
    EXPECT_EQ(server->GroupIndexOf(handles[1]), server->GroupCount());
    EXPECT_FALSE(server->IsGroupNameInUse(OLESTR("b")));
    EXPECT_TRUE(server->IsGroupNameInUse(OLESTR("c")));
    EXPECT_FALSE(server->DetachGroupAt(2));
    EXPECT_TRUE(server->DetachGroupAt(0));
    EXPECT_TRUE(server->DetachGroupAt(0));
    EXPECT_EQ(server->GroupCount(), 0u);
    EXPECT_FALSE(server->IsGroupNameInUse(OLESTR("a")));
  }
  for (COPCGroup* group : groups) COPCGroup::Discard(group);
}

}  // namespace
