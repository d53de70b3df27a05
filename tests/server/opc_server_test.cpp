// IOPCServer and IOPCCommon through a client connection: groups made,
// named, found, enumerated and removed; status, locale and error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/local_zone.h"
#include "server/server_object.h"
#include "support/advise_sink.h"
#include "support/data_callback_sink.h"
#include "support/group_state_cases.h"
#include "support/opc_client.h"
#include "support/vtable_slot.h"

namespace {

using orv::WString;
using orv::test::CallThroughSlot;
using orv::test::OpcClientTest;
using orv::test::Value;

// Plays a COM client that holds one connection in server and works on it through the public
// interfaces. Add makes a group and returns everything AddGroup gave back; NameOf and the
// error-string helpers read a text, copy it and free it. References passed to Keep or obtained
// through Query stay counted until they are dropped, and that count decides whether an unforced
// RemoveGroup answers S_OK or OPC_S_INUSE. Some tests reach the COPCServer behind the interface to
// compare its state with what a client sees. The enumerator tests build on the same fixture with
// three groups already made.
class OpcServerTest : public OpcClientTest {
 protected:
  // What one AddGroup call gave back. The server handle is what RemoveGroup takes; group is the
  // client's own reference, null when the call was refused.
  struct Added {
    HRESULT hr;
    OPCHANDLE serverHandle;
    DWORD revisedRate;
    IOPCGroupStateMgt* group;
  };
  Added Add(const WCHAR* name, DWORD rate = kServerRate, LONG* bias = nullptr, FLOAT* deadband = nullptr,
            DWORD lcid = LOCALE_SYSTEM_DEFAULT) {
    // The handle and the rate start at 1, so the tests that expect 0 after a refusal prove that
    // AddGroup wrote it.
    Added added{E_FAIL, 1, 1, nullptr};
    void* object = reinterpret_cast<void*>(1);
    added.hr =
        server->AddGroup(name, TRUE, rate, 77, bias, deadband, lcid, &added.serverHandle, &added.revisedRate,
                         IID_IOPCGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object));
    // Runs for refused calls too: object started at address 1, so group is null only if AddGroup
    // cleared it.
    added.group = Keep(static_cast<IOPCGroupStateMgt*>(object));
    return added;
  }
  // GetState hands out the whole state at once, so variables are needed for all eight values
  // although only the name is used. The name is task memory that the caller owns, hence the copy
  // before the free.
  static WString NameOf(IOPCGroupStateMgt* group) {
    DWORD rate;
    BOOL active;
    LPWSTR name = nullptr;
    LONG bias;
    FLOAT deadband;
    DWORD lcid;
    OPCHANDLE client, handle;
    EXPECT_EQ(group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &handle), S_OK);
    // If GetState failed, name is still null, and the result is an empty string rather than one
    // built from a null pointer.
    WString text = name != nullptr ? WString(name) : WString();
    orv::FreeTaskMemory(name);
    return text;
  }
  // Asks through IOPCServer, whose method takes a locale. CommonErrorString asks the same object
  // through IOPCCommon, whose method takes none, and the two can word a code differently.
  WString ErrorString(HRESULT code) {
    LPWSTR text = nullptr;
    EXPECT_EQ(server->GetErrorString(code, 0x409, &text), S_OK);
    WString result(text);
    orv::FreeTaskMemory(text);
    return result;
  }
  WString CommonErrorString(HRESULT code) {
    IOPCCommon* common = Query<IOPCCommon>(server, IID_IOPCCommon);
    LPWSTR text = nullptr;
    EXPECT_EQ(common->GetErrorString(code, &text), S_OK);
    WString result(text);
    orv::FreeTaskMemory(text);
    return result;
  }
  // Widens character by character, which is right for ASCII only. It serves to turn texts built
  // with std::to_string into group names.
  static WString Wide(const char* text) {
    WString wide;
    for (const char* c = text; *c != 0; ++c) wide.push_back(static_cast<WCHAR>(*c));
    return wide;
  }
};

TEST_F(OpcServerTest, ServerInterfacesShareTheServerObjectsIdentityAndCount) {
  void* unknown = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // The cast back to the class works because the object lives in this process. The count is 2: one
  // reference for server and one for unknown.
  auto* object = static_cast<COPCServer*>(static_cast<IUnknown*>(unknown));
  EXPECT_EQ(object->refCount(), 2u);
  IOPCServer* again = Query<IOPCServer>(object, IID_IOPCServer);
  EXPECT_EQ(again, server);
  IOPCCommon* common = Query<IOPCCommon>(server, IID_IOPCCommon);
  EXPECT_EQ(Query<IOPCServer>(common, IID_IOPCServer), server);
  // Five references to one object: server, unknown, again, common, and the IOPCServer obtained
  // from common. Interfaces with counts of their own would not add up here.
  EXPECT_EQ(object->refCount(), 5u);
  // unknown was not passed to Keep, so its reference has to be given back by hand.
  object->Release();
}

TEST_F(OpcServerTest, DefaultNamesTakeTheFirstFreeNumber) {
  // A null name and an empty one both ask for a default. They get 1 and 2, the client itself takes
  // "Group 3", and the last default passes over it to 4.
  EXPECT_EQ(Add(nullptr).hr, S_OK);
  EXPECT_EQ(Add(OLESTR("")).hr, S_OK);
  EXPECT_EQ(Add(OLESTR("Group 3")).hr, S_OK);
  EXPECT_EQ(Add(nullptr).hr, S_OK);
  EXPECT_EQ(GroupNames(), (std::vector<WString>{OLESTR("Group 1"), OLESTR("Group 2"), OLESTR("Group 3"),
                                                OLESTR("Group 4")}));
}

TEST_F(OpcServerTest, DefaultNameFillsAGap) {
  Add(OLESTR("Group 1"));
  Add(OLESTR("Group 3"));
  // With 1 and 3 taken the default is 2: the lowest free number, not one more than the highest.
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 2")));
}

// Only a name of exactly the form "Group n" takes the number n.
TEST_F(OpcServerTest, DefaultNamesPassOverNamesOfTheirOwnFormOnly) {
  struct Case {
    std::vector<const WCHAR*> given;
    const WCHAR* expected;
  };
  // Each case lists the names already given and the default expected next. The third holds near
  // misses, such as a leading zero, a sign, another letter case or a stray space, and none of them
  // takes number 1. In the last, 4294967297 is 2^32 + 1, which would turn into 1 if it were cut to
  // 32 bits.
  const Case cases[] = {
      {{}, OLESTR("Group 1")},
      {{OLESTR("Group 1"), OLESTR("Group 2"), OLESTR("Group 4")}, OLESTR("Group 3")},
      {{OLESTR("Group 01"), OLESTR("Group +1"), OLESTR("group 1"), OLESTR("Group 1 "), OLESTR("Group  1"),
        OLESTR("Group 1.0"), OLESTR("Group1"), OLESTR("Group ")},
       OLESTR("Group 1")},
      {{OLESTR("Group 1"), OLESTR("Group 268435454"), OLESTR("Group 268435455"), OLESTR("Group 4294967297")},
       OLESTR("Group 2")},
  };
  for (const Case& c : cases) {
    std::vector<Added> added;
    for (const WCHAR* name : c.given) added.push_back(Add(name));
    const Added unnamed = Add(nullptr);
    ASSERT_EQ(unnamed.hr, S_OK);
    EXPECT_EQ(NameOf(unnamed.group), WString(c.expected));
    added.push_back(unnamed);
    // The next case needs an empty list, so each group is removed. The client's reference goes
    // first; otherwise RemoveGroup would answer OPC_S_INUSE instead of S_OK.
    for (const Added& a : added) {
      Drop(a.group);
      EXPECT_EQ(server->RemoveGroup(a.serverHandle, FALSE), S_OK);
    }
  }
}

// A name is taken while a listed group carries it: removing the group, or
// renaming it, gives the name (and its default number) back; a group that is
// no longer listed holds no name.
TEST_F(OpcServerTest, NamesAndDefaultNumbersAreFreedByRemovalAndRenaming) {
  const Added first = Add(nullptr);
  const Added second = Add(nullptr);
  const Added third = Add(nullptr);
  ASSERT_EQ(NameOf(third.group), WString(OLESTR("Group 3")));

  Drop(second.group);
  ASSERT_EQ(server->RemoveGroup(second.serverHandle, FALSE), S_OK);
  // Number 2 is free again and is filled first. The next default then finds 1, 2 and 3 taken and
  // becomes 4.
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 2")));
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 4")));

  ASSERT_EQ(first.group->SetName(OLESTR("renamed")), S_OK);
  EXPECT_EQ(Add(OLESTR("renamed")).hr, OPC_E_DUPLICATENAME);
  void* object = nullptr;
  EXPECT_EQ(server->GetGroupByName(OLESTR("Group 1"), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_INVALIDARG);
  ASSERT_EQ(
      server->GetGroupByName(OLESTR("renamed"), IID_IOPCGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
      S_OK);
  EXPECT_EQ(Keep(static_cast<IOPCGroupStateMgt*>(object)), first.group);
  // Renaming the first group gave number 1 back, so the next default takes it.
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 1")));
  EXPECT_EQ(first.group->SetName(OLESTR("Group 5")), S_OK);  // a client's name in default form
  // The listed groups now carry the numbers 1 to 5, with 5 coming from the rename, so the next
  // default is 6.
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 6")));

  // Removed while the client holds it: out of the list, and out of the names.
  ASSERT_EQ(server->RemoveGroup(first.serverHandle, FALSE), OPC_S_INUSE);
  EXPECT_EQ(Add(OLESTR("Group 5")).hr, S_OK);
  EXPECT_EQ(first.group->SetName(OLESTR("Group 7")), S_OK);  // renames it only
  // The removed group now calls itself "Group 7", but it is not listed. Only 1 to 6 count as
  // taken, and 7 is still handed out.
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 7")));
  EXPECT_EQ(first.group->SetName(OLESTR("renamed again")), S_OK);
  EXPECT_EQ(Add(OLESTR("renamed again")).hr, S_OK);

  // A clone's name is taken as any other.
  ASSERT_EQ(third.group->CloneGroup(OLESTR("copy"), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            S_OK);
  // The clone comes with a reference for the client, which is kept like that of any added group.
  Keep(static_cast<IUnknown*>(object));
  EXPECT_EQ(Add(OLESTR("copy")).hr, OPC_E_DUPLICATENAME);
  EXPECT_EQ(third.group->SetName(OLESTR("copy")), OPC_E_DUPLICATENAME);
}

// A refused deadband or locale makes no group and takes no name.
TEST_F(OpcServerTest, AddGroupRefusesABadDeadbandOrLocale) {
  struct Case {
    FLOAT deadband;
    DWORD lcid;
  };
  // Each case spoils one argument and leaves the other valid, so a refusal can only come from the
  // one under test.
  std::vector<Case> cases;
  for (FLOAT deadband : orv::test::kRefusedDeadbands) cases.push_back({deadband, LOCALE_SYSTEM_DEFAULT});
  for (const orv::test::LocaleCase& locale : orv::test::kLocaleCases) {
    if (!locale.group) cases.push_back({0.0f, locale.lcid});
  }
  for (const Case& c : cases) {
    // AddGroup takes the deadband through a pointer to a non-const FLOAT, so the value is copied
    // out of the const case.
    FLOAT deadband = c.deadband;
    const Added refused = Add(OLESTR("g"), kServerRate, nullptr, &deadband, c.lcid);
    EXPECT_EQ(refused.hr, E_INVALIDARG) << c.deadband << " " << c.lcid;
    EXPECT_EQ(refused.group, nullptr);
    EXPECT_EQ(refused.serverHandle, 0u);
    EXPECT_EQ(refused.revisedRate, 0u);
    // The same bad arguments without a name. A default number used up by a refused call would show
    // below, where the first group accepted has to be "Group 1".
    const Added unnamed = Add(nullptr, kServerRate, nullptr, &deadband, c.lcid);
    EXPECT_EQ(unnamed.hr, E_INVALIDARG) << c.deadband << " " << c.lcid;
  }
  EXPECT_TRUE(GroupNames().empty());
  EXPECT_EQ(NameOf(Add(nullptr).group), WString(OLESTR("Group 1")));
  int n = 0;
  for (FLOAT accepted : orv::test::kAcceptedDeadbands) {
    FLOAT deadband = accepted;
    const WString name = Wide(("deadband " + std::to_string(n++)).c_str());
    const Added added = Add(name.c_str(), kServerRate, nullptr, &deadband);
    ASSERT_EQ(added.hr, S_OK) << accepted;
    DWORD rate, lcid;
    BOOL active;
    LPWSTR text = nullptr;
    LONG bias;
    FLOAT stored = -1;
    OPCHANDLE client, handle;
    ASSERT_EQ(added.group->GetState(&rate, &active, &text, &bias, &stored, &lcid, &client, &handle), S_OK);
    orv::FreeTaskMemory(text);
    // An accepted deadband is stored exactly as given, not rounded or limited.
    EXPECT_EQ(stored, accepted);
  }
}

TEST_F(OpcServerTest, DuplicateNamesAreRefusedWithLetterCaseCounting) {
  const Added first = Add(OLESTR("Group 1"));
  ASSERT_EQ(first.hr, S_OK);
  const Added duplicate = Add(OLESTR("Group 1"));
  EXPECT_EQ(duplicate.hr, OPC_E_DUPLICATENAME);
  EXPECT_EQ(duplicate.group, nullptr);
  EXPECT_EQ(duplicate.serverHandle, 0u);
  EXPECT_EQ(duplicate.revisedRate, 0u);
  // "group 1" differs from "Group 1" only in case and is therefore a free name. Both are listed
  // side by side.
  EXPECT_EQ(Add(OLESTR("group 1")).hr, S_OK);
  EXPECT_EQ(GroupNames(), (std::vector<WString>{OLESTR("Group 1"), OLESTR("group 1")}));
}

TEST_F(OpcServerTest, RatesAreRevisedToTheServerRate) {
  struct Case {
    DWORD requested;
    DWORD revised;
    HRESULT hr;
  };
  // Rates go to the nearest multiple of 100, with halves going up: 149 gives 100 and 150 gives
  // 200. Requests below 100 are raised to it, and only those are reported as
  // OPC_S_UNSUPPORTEDRATE. The largest request, 4294967295, would round to 4294967300, which does
  // not fit in 32 bits, so it goes down to 4294967200.
  const Case cases[] = {{0, 100, OPC_S_UNSUPPORTEDRATE},
                        {50, 100, OPC_S_UNSUPPORTEDRATE},
                        {100, 100, S_OK},
                        {149, 100, S_OK},
                        {150, 200, S_OK},
                        {0xFFFFFFFF, 4294967200u, S_OK}};
  int n = 0;
  for (const Case& c : cases) {
    // Every request needs a name of its own, as the earlier groups are still listed.
    const WString name = Wide(("rate " + std::to_string(n++)).c_str());
    const Added added = Add(name.c_str(), c.requested);
    EXPECT_EQ(added.hr, c.hr) << c.requested;
    EXPECT_EQ(added.revisedRate, c.revised) << c.requested;
  }
}

TEST_F(OpcServerTest, AGroupStartsWithTheGivenStateAndDefaults) {
  LONG bias = -120;
  FLOAT deadband = 2.5f;
  const Added given = Add(OLESTR("given"), 1000, &bias, &deadband);
  const Added defaults = Add(OLESTR("defaults"));
  struct State {
    DWORD rate;
    BOOL active;
    LPWSTR name;
    LONG bias;
    FLOAT deadband;
    DWORD lcid;
    OPCHANDLE client, handle;
  };
  auto stateOf = [](IOPCGroupStateMgt* group) {
    State s{};
    EXPECT_EQ(
        group->GetState(&s.rate, &s.active, &s.name, &s.bias, &s.deadband, &s.lcid, &s.client, &s.handle),
        S_OK);
    // The name is freed before the record is returned, so s.name must not be read by the callers.
    // They compare the other fields only.
    orv::FreeTaskMemory(s.name);
    return s;
  };
  const State g = stateOf(given.group);
  EXPECT_EQ(g.rate, 1000u);
  EXPECT_EQ(g.active, TRUE);
  EXPECT_EQ(g.bias, -120);
  EXPECT_EQ(g.deadband, 2.5f);
  // 2048 is LOCALE_SYSTEM_DEFAULT, the locale Add passes when none is given.
  EXPECT_EQ(g.lcid, 2048u);
  EXPECT_EQ(g.client, 77u);
  EXPECT_EQ(g.handle, given.serverHandle);
  const State d = stateOf(defaults.group);
  EXPECT_EQ(d.deadband, 0.0f);
  // A null bias pointer makes the group take the local zone's standard bias, and a null deadband
  // pointer gives 0.
  EXPECT_EQ(d.bias, orv::platform::StandardZoneBiasMinutes());
  EXPECT_NE(d.handle, g.handle);
}

TEST_F(OpcServerTest, AddGroupRefusesNullOutPointersAndUnofferedInterfaces) {
  OPCHANDLE handle = 5;
  DWORD revised = 5;
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(server->AddGroup(OLESTR("a"), TRUE, 100, 0, nullptr, nullptr, LOCALE_SYSTEM_DEFAULT, nullptr,
                             &revised, IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_INVALIDARG);
  // The pointers that were passed are cleared even though the call is refused for the missing one:
  // object goes from 1 to null, revised from 5 to 0.
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(revised, 0u);
  EXPECT_EQ(server->AddGroup(OLESTR("a"), TRUE, 100, 0, nullptr, nullptr, LOCALE_SYSTEM_DEFAULT, &handle,
                             &revised, IID_IUnknown, nullptr),
            E_INVALIDARG);
  // The arguments are all valid here except for the interface, which groups do not offer. The
  // refusal must not leave a listed group that the client has no pointer to, as the last check
  // shows.
  EXPECT_EQ(server->AddGroup(OLESTR("a"), TRUE, 100, 0, nullptr, nullptr, LOCALE_SYSTEM_DEFAULT, &handle,
                             &revised, IID_IOPCPublicGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(GroupNames().empty());  // nothing was left behind
}

TEST_F(OpcServerTest, GetGroupByNameFindsTheExactName) {
  const Added added = Add(OLESTR("Boiler"));
  void* object = reinterpret_cast<void*>(1);
  ASSERT_EQ(
      server->GetGroupByName(OLESTR("Boiler"), IID_IOPCGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
      S_OK);
  // The lookup gives the same interface pointer that AddGroup returned, not a second object.
  EXPECT_EQ(Keep(static_cast<IOPCGroupStateMgt*>(object)), added.group);
  EXPECT_EQ(server->GetGroupByName(OLESTR("boiler"), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_INVALIDARG);
  // object still held the group found above, so null here shows that the failed lookup cleared it.
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(server->GetGroupByName(nullptr, IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_INVALIDARG);
  EXPECT_EQ(server->GetGroupByName(OLESTR("Boiler"), IID_IUnknown, nullptr), E_INVALIDARG);
}

// A group nobody references still belongs to the server: it is found again.
TEST_F(OpcServerTest, AGroupWithoutReferencesStaysUntilRemoved) {
  const Added added = Add(OLESTR("kept"));
  // Gives up the client's only reference. The group has to live on through the server's list
  // alone.
  Drop(added.group);
  void* object = nullptr;
  ASSERT_EQ(
      server->GetGroupByName(OLESTR("kept"), IID_IOPCGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
      S_OK);
  auto* group = static_cast<IOPCGroupStateMgt*>(object);
  EXPECT_EQ(NameOf(group), WString(OLESTR("kept")));
  // Released by hand, since this pointer never went through Keep. With this reference left,
  // RemoveGroup would answer OPC_S_INUSE.
  group->Release();
  EXPECT_EQ(server->RemoveGroup(added.serverHandle, FALSE), S_OK);  // not referenced: destroyed at once
  EXPECT_TRUE(GroupNames().empty());
}

TEST_F(OpcServerTest, RemovingAReferencedGroupLeavesItWorkingUntilItsLastRelease) {
  MakeTag(OLESTR("T"));
  const Added added = Add(OLESTR("busy"));
  // A second reference to the same group, used below to add an item after the removal.
  IOPCItemMgt* items = Query<IOPCItemMgt>(added.group, IID_IOPCItemMgt);
  EXPECT_EQ(server->RemoveGroup(added.serverHandle, FALSE), OPC_S_INUSE);
  // The first call already took the group off the list, so its handle no longer names anything,
  // although the group itself still works.
  EXPECT_EQ(server->RemoveGroup(added.serverHandle, FALSE), E_FAIL);
  EXPECT_TRUE(GroupNames().empty());
  void* object = nullptr;
  EXPECT_EQ(server->GetGroupByName(OLESTR("busy"), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_INVALIDARG);
  // Still working through the client's references.
  EXPECT_EQ(NameOf(added.group), WString(OLESTR("busy")));
  EXPECT_NE(AddItem(items, OLESTR("T")), 0u);
  // A removed group belongs to no server: any name will do, and it cannot be cloned.
  EXPECT_EQ(added.group->SetName(OLESTR("anything")), S_OK);
  // The name "copy" is free, so the failure comes from the removal and not from a clash of names.
  EXPECT_EQ(added.group->CloneGroup(OLESTR("copy"), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_FAIL);
  EXPECT_EQ(object, nullptr);
}

TEST_F(OpcServerTest, ForcedRemovalRetiresAGroupThatIsStillHeld) {
  const DWORD tag = MakeTag(OLESTR("T"));
  const Added added = Add(OLESTR("forced"));
  IOPCItemMgt* items = Query<IOPCItemMgt>(added.group, IID_IOPCItemMgt);
  ASSERT_NE(AddItem(items, OLESTR("T")), 0u);
  void* object = nullptr;
  ASSERT_EQ(
      server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
      S_OK);
  // Taken before the removal, so its snapshot contains the group that is about to be forced out.
  IEnumUnknown* groups = Keep(static_cast<IEnumUnknown*>(object));
  // Forcing gives S_OK where an unforced removal would give OPC_S_INUSE: the group is retired
  // despite the references the client and the enumerator hold.
  EXPECT_EQ(server->RemoveGroup(added.serverHandle, TRUE), S_OK);
  EXPECT_EQ(ItemRefCountOf(tag), 1);  // destroying a group's items does not count them off
  ASSERT_TRUE(UpdateTag(tag, Value::R4(1).arg(), 0x00C0));  // reaches no freed item
  // Every call through the references still held fails; none reaches freed memory.
  DWORD rate = 100;
  BOOL active;
  // Starts at a junk address because the failed GetState still has to null it. A client that frees
  // the name after the call would otherwise free garbage.
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  LONG bias;
  FLOAT deadband;
  DWORD lcid;
  OPCHANDLE client, handle;
  EXPECT_EQ(added.group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &handle), E_FAIL);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(added.group->SetState(&rate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(AddItem(items, OLESTR("T")), 0u);
  IUnknown* fromEnumerator = nullptr;
  // The enumerator still hands out the retired group, and its interfaces can still be queried. It
  // is the group's own calls that fail, as SetName does next.
  ASSERT_EQ(groups->Next(1, &fromEnumerator, nullptr), S_OK);
  IOPCGroupStateMgt* again = Query<IOPCGroupStateMgt>(fromEnumerator, IID_IOPCGroupStateMgt);
  fromEnumerator->Release();
  EXPECT_EQ(again->SetName(OLESTR("x")), E_FAIL);
  // Forcing does not help a second time: the handle went with the first removal.
  EXPECT_EQ(server->RemoveGroup(added.serverHandle, TRUE), E_FAIL);
}

// A client that lets go of the server object but still holds a group keeps
// the connection: the group holds its server.
TEST_F(OpcServerTest, AHeldGroupKeepsItsServerObject) {
  const Added added = Add(OLESTR("g"));
  Drop(server);
  // The connection still counts although the client let go of the server interface. It ends only
  // with the group's last reference.
  EXPECT_EQ(NumbrClientConnections(), 1);
  EXPECT_EQ(NameOf(added.group), WString(OLESTR("g")));
  Drop(added.group);
  EXPECT_EQ(NumbrClientConnections(), 0);
}

// A client that lets go of everything while its sinks are still advised on a
// group: the end of the server object frees the group, and the sinks'
// Release (the client's code) runs without the global lock.
TEST_F(OpcServerTest, TheEndOfTheServerObjectReleasesItsGroupsSinksWithoutTheLock) {
  orv::test::AdviseSink adviseSink;
  orv::test::DataCallbackSink callbackSink;
  // Atomic because the sinks may be released on another thread, which the waits below allow for.
  std::atomic<int> releasedUnderLock{0};
  // Runs inside each sink's Release and counts the calls made while the releasing thread owns the
  // library's lock. Client code called under that lock could call back into the library or block
  // it.
  const auto noteLock = [&] {
    if (orv::Library().lock.heldByCurrentThread()) ++releasedUnderLock;
  };
  {
    IOPCItemMgt* items = AddGroup(OLESTR("g"));
    auto* data = Query<IDataObject>(items, IID_IDataObject);
    FORMATETC format{};
    format.cfFormat = orv::test::ClientFormats().data;
    format.dwAspect = DVASPECT_CONTENT;
    format.lindex = -1;
    format.tymed = TYMED_HGLOBAL;
    DWORD connection = 0;
    ASSERT_EQ(data->DAdvise(&format, 0, &adviseSink, &connection), S_OK);
    auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&callbackSink, &cookie), S_OK);
    // FindConnectionPoint returned a counted reference that was not passed to Keep, so it is
    // released directly.
    point->Release();
    Drop(container);
    Drop(data);
    Drop(items);
  }
  // The hooks are set only after the client has dropped its interfaces, so that just the releases
  // caused by the end of the server object are examined.
  adviseSink.onRelease = noteLock;
  callbackSink.onRelease = noteLock;
  // The last reference the client holds. The group and its two advised sinks now have to go
  // without any further call.
  Drop(server);
  server = nullptr;
  // The releases need not be finished when Drop returns, so the test waits for both counts to
  // reach 0 before it reads the tally.
  EXPECT_TRUE(orv::test::WaitUntil([&] { return adviseSink.refs == 0 && callbackSink.refs == 0; }));
  EXPECT_EQ(releasedUnderLock.load(), 0);
  EXPECT_TRUE(orv::test::WaitUntil([] { return orv::Library().liveServerCount.load() == 0; }));
  // The hooks refer to releasedUnderLock, which is destroyed before the sinks because it was
  // declared after them. They are removed so that no late call can reach it.
  adviseSink.onRelease = nullptr;
  callbackSink.onRelease = nullptr;
}

// Starts each test with the groups A, B and C, in that order, and keeps the client's reference to
// each in groups. The enumerators made by Groups take references of their own.
class GroupEnumeratorTest : public OpcServerTest {
 protected:
  void SetUp() override {
    OpcServerTest::SetUp();
    for (const WCHAR* name : {OLESTR("A"), OLESTR("B"), OLESTR("C")}) groups.push_back(Add(name).group);
  }
  IEnumUnknown* Groups(OPCENUMSCOPE scope = OPC_ENUM_ALL) {
    void* object = nullptr;
    EXPECT_EQ(server->CreateGroupEnumerator(scope, IID_IEnumUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
              S_OK);
    return Keep(static_cast<IEnumUnknown*>(object));
  }
  // Next(celt): its result and the names of the groups it gave (released).
  std::pair<HRESULT, std::vector<WString>> Next(IEnumUnknown* e, ULONG celt) {
    // One slot more than asked for, so that data() is not null when celt is 0. A null array is
    // refused with E_INVALIDARG, which would hide the answer to a count of 0.
    std::vector<IUnknown*> out(celt + 1, nullptr);
    ULONG fetched = 0;
    const HRESULT hr = e->Next(celt, out.data(), &fetched);
    std::vector<WString> names;
    // S_FALSE also passes SUCCEEDED, so a short batch is read as well, up to fetched. On a failure
    // the slots are left alone.
    for (ULONG i = 0; SUCCEEDED(hr) && i < fetched; ++i) {
      void* state = nullptr;
      EXPECT_EQ(out[i]->QueryInterface(IID_IOPCGroupStateMgt, &state), S_OK);
      names.push_back(NameOf(static_cast<IOPCGroupStateMgt*>(state)));
      // Two references go for each group: the one from QueryInterface and the one the enumerator
      // handed out in out[i].
      static_cast<IUnknown*>(state)->Release();
      out[i]->Release();
    }
    return {hr, names};
  }
  std::vector<IOPCGroupStateMgt*> groups;
};

TEST_F(GroupEnumeratorTest, NextSkipResetAndClone) {
  IEnumUnknown* e = Groups();
  EXPECT_EQ(Next(e, 2), std::make_pair(S_OK, std::vector<WString>{OLESTR("A"), OLESTR("B")}));
  // Fewer than asked: S_FALSE with the one left (a client in another process
  // would otherwise be sent two pointers, one never written).
  EXPECT_EQ(Next(e, 2), std::make_pair(S_FALSE, std::vector<WString>{OLESTR("C")}));
  EXPECT_EQ(Next(e, 2).first, S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  // Three groups follow the cursor, yet a skip over all three is answered with S_FALSE and leaves
  // it at A.
  EXPECT_EQ(e->Skip(3), S_FALSE);
  EXPECT_EQ(Next(e, 1).second, std::vector<WString>{OLESTR("A")});  // the cursor did not move
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumUnknown* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  Keep(clone);
  // The clone starts where the original stands: A was read and B skipped, so only C is left.
  // Reading it through the clone does not move the original, which gives C as well.
  EXPECT_EQ(Next(clone, 5).second, std::vector<WString>{OLESTR("C")});
  EXPECT_EQ(Next(e, 5).second, std::vector<WString>{OLESTR("C")});
  EXPECT_EQ(Next(e, 0).first, S_FALSE);  // at the end
  ASSERT_EQ(e->Reset(), S_OK);
  // The same count of 0 gave S_FALSE at the end of the list; here, with groups still ahead, it
  // gives S_OK.
  EXPECT_EQ(Next(e, 0), std::make_pair(S_OK, std::vector<WString>{}));  // celt 0 writes nothing
  EXPECT_EQ(e->Next(2, nullptr, nullptr), E_INVALIDARG);
  IUnknown* one = nullptr;
  // The count pointer may be null only when a single group is asked for. With more, the caller
  // could not tell how many slots were filled.
  EXPECT_EQ(e->Next(2, &one, nullptr), E_POINTER);
}

TEST_F(GroupEnumeratorTest, PublicScopesListNothingAndOtherInterfacesAreRefused) {
  IEnumUnknown* e = Groups(OPC_ENUM_PUBLIC);
  IUnknown* out[2] = {};
  // The public scope is accepted but has no groups, so the enumerator exists and is at its end
  // from the start.
  EXPECT_EQ(e->Next(1, out, nullptr), S_FALSE);
  EXPECT_EQ(e->Next(2, out, nullptr), S_FALSE);  // an empty list before the null count

  void* object = nullptr;
  ASSERT_EQ(server->CreateGroupEnumerator(OPC_ENUM_PUBLIC_CONNECTIONS, IID_IEnumString,
                                          reinterpret_cast<LPUNKNOWN*>(&object)),
            S_OK);
  auto* names = Keep(static_cast<IEnumString*>(object));
  LPOLESTR name = nullptr;
  EXPECT_EQ(names->Next(2, &name, nullptr), E_POINTER);  // the string enumerator checks that first
  EXPECT_EQ(names->Next(1, &name, nullptr), S_FALSE);
  EXPECT_EQ(
      server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IOPCServer, reinterpret_cast<LPUNKNOWN*>(&object)),
      E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, nullptr), E_INVALIDARG);
  // These scopes give the same three groups as OPC_ENUM_ALL.
  for (OPCENUMSCOPE scope : {OPC_ENUM_PRIVATE_CONNECTIONS, OPC_ENUM_ALL_CONNECTIONS, OPC_ENUM_PRIVATE}) {
    EXPECT_EQ(Next(Groups(scope), 10).second.size(), 3u) << scope;
  }
}

// A scope that is none of the six is refused for either interface, and no
// enumerator is made.
TEST_F(GroupEnumeratorTest, ScopesOutsideTheSixAreRefused) {
  // 0 and 7 lie just outside the six valid scopes, and the larger values stand for arbitrary
  // input.
  for (DWORD scope : {0u, 7u, 99u, 0xFFFFu, 0xFFFFFFFFu}) {
    for (const IID* iid : {&IID_IEnumUnknown, &IID_IEnumString}) {
      void* object = reinterpret_cast<void*>(1);
      // The call goes through the interface's slot with a plain DWORD, so that values the
      // enumeration does not have can be passed.
      EXPECT_EQ(CallThroughSlot(server, &IOPCServer::CreateGroupEnumerator, scope, *iid,
                                reinterpret_cast<LPUNKNOWN*>(&object)),
                E_INVALIDARG)
          << scope;
      EXPECT_EQ(object, nullptr) << scope;
    }
  }
}

// An enumerator holds its groups: one removed after the snapshot is still
// handed out, and still works (it was not forced out).
TEST_F(GroupEnumeratorTest, HoldsItsGroupsAndItsServer) {
  IEnumUnknown* e = Groups();
  OPCHANDLE handle = 0;
  {
    DWORD rate;
    BOOL active;
    LPWSTR name = nullptr;
    LONG bias;
    FLOAT deadband;
    DWORD lcid;
    OPCHANDLE client;
    // Only the server handle is wanted: the fixture keeps the group pointers, while RemoveGroup
    // needs the handle of B.
    ASSERT_EQ(groups[1]->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &handle), S_OK);
    orv::FreeTaskMemory(name);
  }
  Drop(groups[1]);
  // The client's own reference to B is gone, so OPC_S_INUSE can only be due to the enumerator.
  EXPECT_EQ(server->RemoveGroup(handle, FALSE), OPC_S_INUSE);  // the enumerator's reference
  EXPECT_EQ(Next(e, 3).second, (std::vector<WString>{OLESTR("A"), OLESTR("B"), OLESTR("C")}));
  Drop(server);
  // B was dropped above, so A and C are the last groups the client holds. After this the
  // enumerator alone keeps the connection.
  for (IOPCGroupStateMgt* group : {groups[0], groups[2]}) Drop(group);
  EXPECT_EQ(NumbrClientConnections(), 1);  // the enumerator holds the server object
  Drop(e);
  EXPECT_EQ(NumbrClientConnections(), 0);
}

TEST_F(OpcServerTest, StatusReportsTheLibraryAndTheConnection) {
  Add(OLESTR("one"));
  Add(OLESTR("two"));
  SetServerState(3);
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  void* unknown = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, &unknown), S_OK);
  auto* object = static_cast<COPCServer*>(static_cast<IUnknown*>(unknown));
  // No group has been given an item here, and the last update time is the one at which the server
  // object was created.
  EXPECT_EQ(status->ftLastUpdateTime.dwLowDateTime, object->createTime().dwLowDateTime);
  object->Release();
  {
    // The start time belongs to the library's shared state and is read under its lock.
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(status->ftStartTime.dwLowDateTime, orv::Library().startTime.dwLowDateTime);
  }
  EXPECT_EQ(status->dwServerState, 3);
  EXPECT_EQ(status->dwGroupCount, 2u);
  EXPECT_EQ(status->dwBandWidth, 0u);
  EXPECT_EQ(status->wMajorVersion, 0u);  // until the host sets its version
  EXPECT_EQ(status->wMinorVersion, 0u);
  EXPECT_EQ(status->wBuildNumber, 0u);
  EXPECT_EQ(status->wReserved, 42u);
  EXPECT_EQ(WString(status->szVendorInfo), WString(orv::kDefaultVendorInfo));
  // The vendor text is an allocation of its own inside the record. It has to be freed first, since
  // the pointer to it goes with the record.
  orv::FreeTaskMemory(status->szVendorInfo);
  orv::FreeTaskMemory(status);
  EXPECT_EQ(server->GetStatus(nullptr), E_INVALIDARG);
}

// The group count is the calling connection's own: another client's groups
// do not count, and a removed group leaves the count at once, even while a
// reference keeps it working.
TEST_F(OpcServerTest, StatusCountsTheConnectionsOwnGroups) {
  const auto groupCount = [](IOPCServer* connection) {
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_EQ(connection->GetStatus(&status), S_OK);
    // Without a record there is no count to read. ~0u matches none of the expected counts, so the
    // caller's check fails instead of a null pointer being followed.
    if (status == nullptr) return ~0u;
    const DWORD count = status->dwGroupCount;
    orv::FreeTaskMemory(status->szVendorInfo);
    orv::FreeTaskMemory(status);
    return static_cast<unsigned>(count);
  };
  EXPECT_EQ(groupCount(server), 0u);
  const Added one = Add(OLESTR("one"));
  const Added two = Add(OLESTR("two"));
  ASSERT_EQ(two.hr, S_OK);
  EXPECT_EQ(groupCount(server), 2u);

  void* object = nullptr;
  // A second instance from the same factory stands for another client, with a list of groups of
  // its own.
  ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IOPCServer, &object), S_OK);
  IOPCServer* other = Keep(static_cast<IOPCServer*>(object));
  EXPECT_EQ(groupCount(other), 0u) << "another client's groups are not this one's";

  EXPECT_EQ(server->RemoveGroup(one.serverHandle, FALSE), OPC_S_INUSE);  // the test's reference
  // The test still holds the removed group, yet the count is already 1: it follows the list and
  // not the objects alive.
  EXPECT_EQ(groupCount(server), 1u);
  Drop(one.group);
  // Forced, because the test still holds this group too. The count falls to 0 just the same.
  EXPECT_EQ(server->RemoveGroup(two.serverHandle, TRUE), S_OK);
  EXPECT_EQ(groupCount(server), 0u);
}

// Both status records report the version the host set.
TEST_F(OpcServerTest, StatusReportsTheHostsVersion) {
  SetServerVersion(5, 7, 1234);
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->wMajorVersion, 5u);
  EXPECT_EQ(status->wMinorVersion, 7u);
  EXPECT_EQ(status->wBuildNumber, 1234u);
  EXPECT_EQ(status->wReserved, 42u);
  orv::FreeTaskMemory(status->szVendorInfo);
  orv::FreeTaskMemory(status);

  // The event interface comes from the same server object but fills a status record of its own
  // type, so the version has to be checked there separately.
  IOPCEventServer* events = Query<IOPCEventServer>(server, IID_IOPCEventServer);
  ASSERT_NE(events, nullptr);
  OPCEVENTSERVERSTATUS* eventStatus = nullptr;
  ASSERT_EQ(events->GetStatus(&eventStatus), S_OK);
  EXPECT_EQ(eventStatus->wMajorVersion, 5u);
  EXPECT_EQ(eventStatus->wMinorVersion, 7u);
  EXPECT_EQ(eventStatus->wBuildNumber, 1234u);
  CoTaskMemFree(eventStatus->szVendorInfo);
  CoTaskMemFree(eventStatus);

  // 0xFFFF is the largest value the 16-bit field holds. The minor version of 0 has to replace the
  // earlier 7 and not be taken as "leave unchanged".
  SetServerVersion(0xFFFF, 0, 1);
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->wMajorVersion, 0xFFFFu) << "a later call replaces the whole version";
  EXPECT_EQ(status->wMinorVersion, 0u);
  EXPECT_EQ(status->wBuildNumber, 1u);
  orv::FreeTaskMemory(status->szVendorInfo);
  orv::FreeTaskMemory(status);
}

TEST_F(OpcServerTest, ErrorTextsComeFromTheTableThenTheSystemThenTheCode) {
  EXPECT_EQ(ErrorString(OPC_E_INVALIDHANDLE),
            WString(OLESTR("OPC_E_INVALIDHANDLE: An invalid handle was passed")));
  EXPECT_EQ(ErrorString(OPC_E_INVALID_PID),
            WString(OLESTR("OPC_E_INVALID_PID: The server does not recognise the passed property ID.")));
  EXPECT_EQ(ErrorString(OPC_S_CLAMP),
            WString(OLESTR("OPC_S_CLAMP: A value passed to WRITE was accepted but was clamped")));
  // The two interfaces word this code differently: the text from IOPCCommon has a comma after
  // "accepted". For OPC_S_INUSE, checked next, they agree.
  EXPECT_EQ(CommonErrorString(OPC_S_CLAMP),
            WString(OLESTR("OPC_S_CLAMP: A value passed to WRITE was accepted, but was clamped")));
  EXPECT_EQ(CommonErrorString(OPC_S_INUSE), ErrorString(OPC_S_INUSE));
  // A code the table does not have: the system's own text, unchanged (the
  // wording is the system's; Wine words some texts its own way, or has none).
  WCHAR system[128];
  // Asks the system for the same text the library should find, so the expectation follows the
  // machine's language. A length of 0 means that the system has none, and the fallback with the
  // code is expected.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(E_INVALIDARG), 0, system, 128, nullptr);
  EXPECT_EQ(ErrorString(E_INVALIDARG),
            length != 0 ? WString(system, length) : Wide("<unknown error: 0x80070057 -2147024809>"));
#ifndef _WIN32
  EXPECT_EQ(ErrorString(E_INVALIDARG), WString(OLESTR("The parameter is incorrect.\r\n")));
#endif
  // The fallback shows the code as eight hexadecimal digits and then as a signed decimal:
  // 0xC0041234 has its top bit set and reads -1073475020, while 0x0004ABCD reads 306125.
  EXPECT_EQ(ErrorString(static_cast<HRESULT>(0xC0041234)), Wide("<unknown error: 0xC0041234 -1073475020>"));
  EXPECT_EQ(ErrorString(static_cast<HRESULT>(0x0004ABCD)), Wide("<unknown error: 0x0004ABCD 306125>"));
  EXPECT_EQ(server->GetErrorString(S_OK, 0, nullptr), E_INVALIDARG);
}

// A locale that no locale can be is refused by the server object and its
// groups alike; of the well-formed ones, a group keeps any, and the server
// object takes only the one it offers.
TEST_F(OpcServerTest, TheServerAndItsGroupsHoldLocalesToOneRule) {
  IOPCCommon* common = Query<IOPCCommon>(server, IID_IOPCCommon);
  const Added group = Add(OLESTR("g"));
  ASSERT_EQ(group.hr, S_OK);
  int n = 0;
  // Each case says separately whether a group and whether the server object accepts the locale. It
  // is tried on SetLocaleID, on a new group and on SetState of one existing group, and the last
  // two must agree.
  for (const orv::test::LocaleCase& c : orv::test::kLocaleCases) {
    const HRESULT forGroup = c.group ? S_OK : E_INVALIDARG;
    EXPECT_EQ(common->SetLocaleID(c.lcid), c.server ? S_OK : E_INVALIDARG) << c.lcid;
    const WString name = Wide(("locale " + std::to_string(n++)).c_str());
    EXPECT_EQ(Add(name.c_str(), kServerRate, nullptr, nullptr, c.lcid).hr, forGroup) << c.lcid;
    DWORD lcid = c.lcid;
    EXPECT_EQ(group.group->SetState(nullptr, nullptr, nullptr, nullptr, nullptr, &lcid, nullptr), forGroup)
        << c.lcid;
  }
  // The last well-formed locale given is the group's.
  DWORD lastTaken = 0;
  // Refused locales must not disturb the one stored, so the group should end with the last case
  // marked as accepted, whatever follows it in the table.
  for (const orv::test::LocaleCase& c : orv::test::kLocaleCases)
    if (c.group) lastTaken = c.lcid;
  LCID serverLocale = 0;
  ASSERT_EQ(common->GetLocaleID(&serverLocale), S_OK);
  // Of all the locales tried, the server object still holds 2048, the one it offers.
  EXPECT_EQ(serverLocale, 2048u);
  DWORD rate, lcid = 0;
  BOOL active;
  LPWSTR text = nullptr;
  LONG bias;
  FLOAT deadband;
  OPCHANDLE client, handle;
  ASSERT_EQ(group.group->GetState(&rate, &active, &text, &bias, &deadband, &lcid, &client, &handle), S_OK);
  orv::FreeTaskMemory(text);
  EXPECT_EQ(lcid, lastTaken);
}

TEST_F(OpcServerTest, CommonOffersOnlyTheSystemLocale) {
  IOPCCommon* common = Query<IOPCCommon>(server, IID_IOPCCommon);
  // 1033 is US English, a well-formed locale that the server object does not offer. The refusal
  // leaves 2048 as the only choice.
  EXPECT_EQ(common->SetLocaleID(1033), E_INVALIDARG);
  EXPECT_EQ(common->SetLocaleID(2048), S_OK);
  LCID lcid = 0;
  ASSERT_EQ(common->GetLocaleID(&lcid), S_OK);
  EXPECT_EQ(lcid, 2048u);
  DWORD count = 0;
  LCID* lcids = nullptr;
  ASSERT_EQ(common->QueryAvailableLocaleIDs(&count, &lcids), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(lcids[0], 2048u);
  orv::FreeTaskMemory(lcids);
  EXPECT_EQ(common->QueryAvailableLocaleIDs(nullptr, &lcids), E_INVALIDARG);
  // lcids still pointed to the array freed above. The refused call has to null it, or a client
  // could free it twice.
  EXPECT_EQ(lcids, nullptr);
  EXPECT_EQ(common->GetLocaleID(nullptr), E_INVALIDARG);
  EXPECT_EQ(common->SetClientName(OLESTR("Trend viewer")), S_OK);
  void* unknown = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, &unknown), S_OK);
  auto* object = static_cast<COPCServer*>(static_cast<IUnknown*>(unknown));
  {
    // The client name was set through the interface and is read from the object directly, so the
    // library's lock is taken for the read.
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(object->clientName(), WString(OLESTR("Trend viewer")));
  }
  object->Release();
}

}  // namespace
