// IOPCGroupStateMgt through a client connection: state round trips and rate
// revision, names, clones, and the group's interface table.
#include <gtest/gtest.h>

#include <vector>

#include "groups/group_scan.h"
#include "groups/scan_probe.h"
#include "support/group_state_cases.h"
#include "support/opc_client.h"

namespace {

using orv::WString;
using orv::test::OpcClientTest;
using orv::test::Value;

// A snapshot of the eight values GetState returns, so that a test can compare the whole state
// before and after a call. It belongs to this file's unnamed namespace and is a different type
// from orv::GroupState. The name is a copy, so it stays usable after the returned string has been
// freed.
struct GroupState {
  DWORD rate = 0;
  BOOL active = FALSE;
  WString name;
  LONG bias = 0;
  FLOAT deadband = 0;
  DWORD lcid = 0;
  OPCHANDLE client = 0;
  OPCHANDLE handle = 0;

  // The deadband is compared exactly. A NaN is unequal even to itself, so a NaN that got stored
  // could not pass as an unchanged state.
  bool operator==(const GroupState& o) const {
    return rate == o.rate && active == o.active && name == o.name && bias == o.bias &&
           deadband == o.deadband && lcid == o.lcid && client == o.client && handle == o.handle;
  }
};

class GroupStateTest : public OpcClientTest {
 protected:
  // The base SetUp runs first because AddGroup needs the connection it prepares. The rate of 1000
  // is a multiple of the server rate of 100, so it is kept as it is, and a later test expects to
  // read exactly 1000 back.
  void SetUp() override {
    OpcClientTest::SetUp();
    group = Query<IOPCGroupStateMgt>(AddGroup(OLESTR("first"), 1000), IID_IOPCGroupStateMgt);
  }
  // GetState hands the name over as task memory that the caller must free, so it is copied first
  // and freed after. The check is an EXPECT because gtest's ASSERT macros return without a value
  // and cannot be used in a function that returns one.
  static GroupState StateOf(IOPCGroupStateMgt* g) {
    GroupState s;
    LPWSTR name = nullptr;
    EXPECT_EQ(g->GetState(&s.rate, &s.active, &name, &s.bias, &s.deadband, &s.lcid, &s.client, &s.handle),
              S_OK);
    if (name != nullptr) s.name = name;
    orv::FreeTaskMemory(name);
    return s;
  }
  IOPCGroupStateMgt* group = nullptr;
};

// A rate becomes the nearest multiple of the server rate of 100, with halves going up: 149 gives
// 100, 150 gives 200, 250 gives 300. Only requests below 100 are raised to it and reported as
// unsupported; rounding alone still returns S_OK. For 0xFFFFFFFF (4294967295) the nearest
// multiple, 4294967300, does not fit a DWORD, so the result is 4294967200, the largest that does.
TEST_F(GroupStateTest, SetStateRevisesTheRateAndStoresEveryField) {
  struct Case {
    DWORD requested;
    DWORD revised;
    HRESULT hr;
  };
  for (const Case& c : {Case{0, 100, OPC_S_UNSUPPORTEDRATE}, Case{99, 100, OPC_S_UNSUPPORTEDRATE},
                        Case{100, 100, S_OK}, Case{149, 100, S_OK}, Case{150, 200, S_OK},
                        Case{250, 300, S_OK}, Case{0xFFFFFFFF, 4294967200u, S_OK}}) {
    DWORD requested = c.requested;
    DWORD revised = 0;
    EXPECT_EQ(group->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), c.hr)
        << c.requested;
    EXPECT_EQ(revised, c.revised) << c.requested;
    EXPECT_EQ(StateOf(group).rate, c.revised) << c.requested;
  }
  DWORD requested = 50;  // still unsupported: the other fields are applied all the same
  BOOL active = FALSE;
  LONG bias = 60;
  FLOAT deadband = 42.5f;
  DWORD lcid = 1031;
  OPCHANDLE client = 99;
  // The revised rate pointer may be null even when a rate is requested. The result is a success
  // code, so a caller testing with SUCCEEDED sees the call as done, which matches the fields
  // having been stored.
  EXPECT_EQ(group->SetState(&requested, nullptr, &active, &bias, &deadband, &lcid, &client),
            OPC_S_UNSUPPORTEDRATE);
  GroupState s = StateOf(group);
  EXPECT_EQ(s.rate, 100u);
  EXPECT_EQ(s.active, FALSE);
  EXPECT_EQ(s.bias, 60);
  EXPECT_EQ(s.deadband, 42.5f);
  EXPECT_EQ(s.lcid, 1031u);
  EXPECT_EQ(s.client, 99u);
}

// A refused value refuses the whole call: none of the other fields given
// with it is stored either.
TEST_F(GroupStateTest, SetStateRefusesABadDeadbandOrLocaleAndChangesNothing) {
  struct Case {
    FLOAT deadband;
    DWORD lcid;
  };
  // Each case pairs one refused value with one meant to be acceptable, so a refusal can be traced
  // to the deadband or to the locale, and a missing check on either one shows up.
  std::vector<Case> cases;
  for (FLOAT deadband : orv::test::kRefusedDeadbands) cases.push_back({deadband, LOCALE_SYSTEM_DEFAULT});
  for (const orv::test::LocaleCase& locale : orv::test::kLocaleCases) {
    if (!locale.group) cases.push_back({10.0f, locale.lcid});
  }
  const GroupState before = StateOf(group);
  for (const Case& c : cases) {
    // The requested rate of 500 is valid and differs from the group's 1000, so storing it before
    // the other arguments are checked would show in the comparison. The 7 in revised likewise
    // shows whether a refused call writes its output.
    DWORD requested = 500;
    DWORD revised = 7;
    BOOL active = FALSE;
    LONG bias = 33;
    FLOAT deadband = c.deadband;
    DWORD lcid = c.lcid;
    OPCHANDLE client = 4;
    EXPECT_EQ(group->SetState(&requested, &revised, &active, &bias, &deadband, &lcid, &client), E_INVALIDARG)
        << c.deadband << " " << c.lcid;
    EXPECT_EQ(revised, 7u);
    EXPECT_TRUE(StateOf(group) == before) << c.deadband << " " << c.lcid;
    // Alone, too.
    EXPECT_EQ(group->SetState(nullptr, nullptr, nullptr, nullptr, &deadband, &lcid, nullptr), E_INVALIDARG);
    EXPECT_TRUE(StateOf(group) == before) << c.deadband << " " << c.lcid;
  }
  for (FLOAT accepted : orv::test::kAcceptedDeadbands) {
    FLOAT deadband = accepted;
    EXPECT_EQ(group->SetState(nullptr, nullptr, nullptr, nullptr, &deadband, nullptr, nullptr), S_OK)
        << accepted;
    // An accepted deadband must come back bit for bit equal in value, without rounding or
    // clamping.
    EXPECT_EQ(StateOf(group).deadband, accepted);
  }
}

TEST_F(GroupStateTest, SetStateWithoutRequestsChangesNothing) {
  const GroupState before = StateOf(group);
  EXPECT_EQ(group->SetState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  DWORD revised = 0;
  // Asking for the revised rate without requesting one reads the current rate: 1000, not 0 and not
  // the server rate.
  EXPECT_EQ(group->SetState(nullptr, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(revised, 1000u);
  const GroupState after = StateOf(group);
  EXPECT_EQ(after.rate, before.rate);
  EXPECT_EQ(after.active, before.active);
  EXPECT_EQ(after.name, before.name);
}

TEST_F(GroupStateTest, GetStateNeedsEveryPointer) {
  DWORD rate;
  BOOL active;
  // The name starts as a non-null dummy so the check below can tell that a failing GetState clears
  // it. A client that frees the name after a failure would otherwise free a wild pointer.
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  LONG bias;
  FLOAT deadband;
  DWORD lcid;
  OPCHANDLE client;
  EXPECT_EQ(group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, nullptr), E_INVALIDARG);
  EXPECT_EQ(name, nullptr);
  // The client variable is passed twice only to fill the last pointer, which leaves the null name
  // as the sole reason for the refusal.
  EXPECT_EQ(group->GetState(&rate, &active, nullptr, &bias, &deadband, &lcid, &client, &client),
            E_INVALIDARG);
}

TEST_F(GroupStateTest, NamesAreUniqueInTheServerWithLetterCaseCounting) {
  IOPCGroupStateMgt* other = Query<IOPCGroupStateMgt>(AddGroup(OLESTR("second")), IID_IOPCGroupStateMgt);
  EXPECT_EQ(group->SetName(OLESTR("first")), OPC_E_DUPLICATENAME);  // its own name too
  EXPECT_EQ(group->SetName(OLESTR("second")), OPC_E_DUPLICATENAME);
  // Accepted although "second" exists, because group names are compared with letter case. Item IDs
  // behave differently: their tag lookup ignores case.
  EXPECT_EQ(group->SetName(OLESTR("SECOND")), S_OK);
  EXPECT_EQ(StateOf(group).name, WString(OLESTR("SECOND")));
  EXPECT_EQ(group->SetName(nullptr), E_INVALIDARG);
  EXPECT_EQ(group->SetName(OLESTR("")), E_INVALIDARG);
  EXPECT_EQ(StateOf(other).name, WString(OLESTR("second")));
}

TEST_F(GroupStateTest, CloneCopiesTheStateAndEveryItem) {
  // Tag B is made with FALSE as its last argument; its entry is the one checked below for access
  // rights of 1, which is readable but not writeable.
  const DWORD tags[] = {MakeTag(OLESTR("A"), Value::R4(1)), MakeTag(OLESTR("B"), Value::I4(2), FALSE),
                        MakeTag(OLESTR("C"), Value::Str(OLESTR("c")))};
  IOPCItemMgt* items = Query<IOPCItemMgt>(group, IID_IOPCItemMgt);
  const OPCHANDLE originals[] = {AddItem(items, OLESTR("A"), 11), AddItem(items, OLESTR("B"), 12),
                                 AddItem(items, OLESTR("C"), 13)};
  LONG bias = 30;
  FLOAT deadband = 5.0f;
  DWORD lcid = 1036;
  OPCHANDLE client = 5;
  // These values are set before cloning so that the copied fields can be told apart from ones
  // merely left at zero.
  ASSERT_EQ(group->SetState(nullptr, nullptr, nullptr, &bias, &deadband, &lcid, &client), S_OK);

  void* object = nullptr;
  ASSERT_EQ(group->CloneGroup(OLESTR("copy"), IID_IOPCGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
            S_OK);
  IOPCGroupStateMgt* copy = Keep(static_cast<IOPCGroupStateMgt*>(object));
  const GroupState s = StateOf(copy);
  const GroupState source = StateOf(group);
  EXPECT_EQ(s.name, WString(OLESTR("copy")));
  EXPECT_EQ(s.active, FALSE);  // a clone starts inactive
  EXPECT_EQ(s.rate, source.rate);
  EXPECT_EQ(s.bias, 30);
  EXPECT_EQ(s.deadband, 5.0f);
  EXPECT_EQ(s.lcid, 1036u);
  EXPECT_EQ(s.client, 5u);
  EXPECT_NE(s.handle, source.handle);
  // Each tag is now counted twice, once for the original item and once for its copy.
  for (DWORD tag : tags) EXPECT_EQ(ItemRefCountOf(tag), 2);

  IOPCItemMgt* copiedItems = Query<IOPCItemMgt>(copy, IID_IOPCItemMgt);
  ASSERT_EQ(copiedItems->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<LPUNKNOWN*>(&object)),
            S_OK);
  auto* attributes = Keep(static_cast<IEnumOPCItemAttributes*>(object));
  OPCITEMATTRIBUTES* entries = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(attributes->Next(10, &entries, &fetched), S_FALSE);  // three of the ten asked
  ASSERT_EQ(fetched, 3u);
  // Client handles 11, 12 and 13 in this order show that the clone keeps both the handles and the
  // list order. The two strings of each entry are separate allocations and must be freed before
  // the array that points to them.
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(entries[i].hClient, 11u + i);
    EXPECT_NE(entries[i].hServer, 0u);
    orv::FreeTaskMemory(entries[i].szAccessPath);
    orv::FreeTaskMemory(entries[i].szItemID);
  }
  EXPECT_EQ(entries[1].dwAccessRights, 1u);
  EXPECT_EQ(entries[2].vtCanonicalDataType, VT_BSTR);
  orv::FreeTaskMemory(entries);
  // The copies are new items: removing the originals leaves them in place.
  HRESULT* errors = nullptr;
  OPCHANDLE handles[] = {originals[0], originals[1], originals[2]};
  ASSERT_EQ(items->RemoveItems(3, handles, &errors), S_OK);
  orv::FreeTaskMemory(errors);
  for (DWORD tag : tags) EXPECT_EQ(ItemRefCountOf(tag), 1);
  // The update comes after the originals are gone, so the 9 can reach the copy only through its
  // own link to the tag.
  ASSERT_TRUE(UpdateTag(tags[0], Value::R4(9).arg(), 0x00C0));
  COPCGroup* copied = GroupOf(copy);
  // The group's item list is read directly here, not through a client interface, so the library
  // lock must be held while doing so.
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(copied->items().inListOrder()[0]->value().fltVal, 9.0f);
}

TEST_F(GroupStateTest, CloneRefusesBadNamesAndUnofferedInterfaces) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(group->CloneGroup(nullptr, IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(group->CloneGroup(OLESTR(""), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)), E_INVALIDARG);
  EXPECT_EQ(group->CloneGroup(OLESTR("first"), IID_IUnknown, reinterpret_cast<LPUNKNOWN*>(&object)),
            OPC_E_DUPLICATENAME);
  EXPECT_EQ(
      group->CloneGroup(OLESTR("copy"), IID_IOPCPublicGroupStateMgt, reinterpret_cast<LPUNKNOWN*>(&object)),
      E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(group->CloneGroup(OLESTR("copy"), IID_IUnknown, nullptr), E_INVALIDARG);
  // The clone refused for its interface had a usable name, so this also shows that no half-made
  // "copy" stays listed in the server.
  EXPECT_EQ(GroupNames(), std::vector<WString>{OLESTR("first")});
}

TEST_F(GroupStateTest, TheGroupAnswersItsInterfacesFromOneIdentity) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(group->QueryInterface(IID_IOPCPublicGroupStateMgt, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(group->QueryInterface(IID_IOPCServer, &object), E_NOINTERFACE);
  EXPECT_EQ(group->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  IOPCItemMgt* items = Query<IOPCItemMgt>(group, IID_IOPCItemMgt);
  EXPECT_EQ(Query<IOPCGroupStateMgt>(items, IID_IOPCGroupStateMgt), group);
  // COM requires every interface of an object to give the same IUnknown pointer, since clients
  // compare those pointers to tell whether two interfaces belong to one object.
  EXPECT_EQ(static_cast<IUnknown*>(GroupOf(items)), Query<IUnknown>(group, IID_IUnknown));
  // The count is taken as a starting point and compared relatively, because the interfaces queried
  // so far may hold references of their own.
  const ULONG count = GroupOf(group)->refCount();
  group->AddRef();
  EXPECT_EQ(GroupOf(items)->refCount(), count + 1);  // one count for the group and its interfaces
  group->Release();
}

}  // namespace

namespace {

// The scan of a group made and changed through the client interfaces, run
// pass by pass at the library's server rate: it is due at its revised rate,
// follows SetState's new rate and active flag, and sends the items a host
// update marked, an item added in other letter case included.
class ClientGroupScanTest : public OpcClientTest {
 protected:
  // Passes are numbered from 1 in each call, but the group's elapsed time carries over from the
  // call before. When given, sizes gets one entry per due pass, 0 included.
  std::vector<int> DuePasses(COPCGroup* group, int passes, std::vector<size_t>* sizes = nullptr) {
    std::vector<int> due;
    for (int pass = 1; pass <= passes; ++pass) {
      std::optional<orv::test::SentChange> change =
          probe_.Scan(*group, false, orv::Library().serverRate.load());
      // No value means the group was not due; a due group with nothing marked still yields a
      // change, with an empty item list.
      if (!change) continue;
      due.push_back(pass);
      if (sizes != nullptr) sizes->push_back(change->items.size());
    }
    return due;
  }

  orv::test::ScanProbe probe_;  // outlives the groups: destroyed after TearDown
};

TEST_F(ClientGroupScanTest, AGroupIsDueAtItsRevisedRate) {
  const DWORD tag = MakeTag(OLESTR("Line.Speed"));
  IOPCItemMgt* items = AddGroup(OLESTR("g"), 1049);  // revised to 1000 at a server rate of 100
  ASSERT_NE(AddItem(items, OLESTR("line.SPEED"), 7), 0u);
  COPCGroup* group = GroupOf(items);
  std::vector<size_t> sizes;
  EXPECT_EQ(DuePasses(group, 20, &sizes), (std::vector<int>{10, 20}));
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 0}));  // the new item, then nothing marked

  ASSERT_TRUE(UpdateTag(tag, Value::R4(3).arg(), 0x00C0));
  IOPCGroupStateMgt* state = Query<IOPCGroupStateMgt>(items, IID_IOPCGroupStateMgt);
  DWORD rate = 250;
  DWORD revised = 0;
  ASSERT_EQ(state->SetState(&rate, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(revised, 300u);
  sizes.clear();
  // The last scan ended on a due pass, so the count restarts from zero and the new rate of 300
  // falls due after three passes of 100. The item marked before SetState keeps its mark through
  // the rate change and goes out on pass 3, leaving pass 6 empty.
  EXPECT_EQ(DuePasses(group, 6, &sizes), (std::vector<int>{3, 6}));
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 0}));

  BOOL inactive = FALSE;
  ASSERT_EQ(state->SetState(nullptr, nullptr, &inactive, nullptr, nullptr, nullptr, nullptr), S_OK);
  // Six passes would cover two full periods of 300, so an empty result comes from the inactive
  // flag and not from too short a run.
  EXPECT_EQ(DuePasses(group, 6), std::vector<int>{});
}

}  // namespace
