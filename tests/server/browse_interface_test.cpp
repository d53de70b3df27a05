// Browsing and item properties through a client's connection: the server
// object answers both interfaces, every slot reaches its method, each client
// has its own position, and two clients browse while the host creates and
// removes tags (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "orvane/opc.h"
#include "server/serving_fixture.h"
#include "support/vtable_slot.h"
#include "tagdb/test_values.h"

namespace orv::test {
namespace {

using Text = std::basic_string<WCHAR>;

// The tags live in the process-wide library state, not in the fixture, so they are cleared both
// before and after each test. The static helpers wrap the COM calls, check their results and take
// care of ownership, so that a test can compare plain lists of names.
class BrowseInterfaceTest : public ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    // The tree is emptied after the base fixture is up and before the library is initialised, so
    // each client starts from no tags at all.
    EmptyTags();
    Init(kFreeModel, 100);
  }
  void TearDown() override {
    ServingTest::TearDown();
    EmptyTags();
  }
  static void EmptyTags() {
    LibraryState& state = Library();
    // The address space is shared with the server's own threads and may be changed only while this
    // lock is held; the guard releases it on return.
    LockGuard hold(state.lock);
    state.addressSpace.clear();
    // Set explicitly, as the tests depend on it: with '.' the name "Plant.Area1.Temp" is a leaf
    // Temp below two branches.
    state.addressSpace.setQualifier('.');
  }

  static DWORD Create(const WCHAR* name, const Value& value = Value::R4(0), bool writable = false) {
    const DWORD handle = CreateTagA(name, value.arg(), 0x00C0, writable ? TRUE : FALSE);
    // A failed creation is reported but does not stop the test, and the invalid handle is passed
    // on to the caller.
    EXPECT_NE(handle, ORVANE_INVALID_HANDLE) << "creating a test tag";
    return handle;
  }

  // The pointer returned carries a reference that the caller has to release, and it is null if the
  // query fails. Interface and iid must name the same interface, because the void pointer is cast
  // without any check.
  template <class Interface>
  static Interface* Query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &result), S_OK);
    return static_cast<Interface*>(result);
  }

  // Takes over the enumerator and releases it. Twenty names come as 16 with S_OK and then 4 with
  // S_FALSE; exactly sixteen need a second call that brings none.
  static std::vector<Text> Drain(IEnumString* names) {
    std::vector<Text> all;
    if (names == nullptr) return all;
    LPOLESTR chunk[16];
    ULONG fetched = 0;
    // The last chunk, fewer than asked, comes with S_FALSE.
    for (HRESULT hr = S_OK; hr == S_OK;) {
      // Reset on each round, so that a count from the call before can never be taken for a new
      // one.
      fetched = 0;
      hr = names->Next(16, chunk, &fetched);
      if (FAILED(hr)) break;
      for (ULONG i = 0; i < fetched; ++i) {
        all.emplace_back(chunk[i]);
        // Each string belongs to the caller once Next has returned it, so it is freed as soon as
        // it has been copied.
        CoTaskMemFree(chunk[i]);
      }
    }
    names->Release();
    return all;
  }

  static std::vector<Text> Browse(IOPCBrowseServerAddressSpace* browse, OPCBROWSETYPE kind,
                                  const WCHAR* filter = OLESTR("")) {
    IEnumString* names = nullptr;
    // VT_EMPTY and access rights 0 switch off the filters for type and access, so only kind and
    // the name filter narrow the list. If the call fails, names stays null and the result is an
    // empty list.
    EXPECT_EQ(browse->BrowseOPCItemIDs(kind, filter, VT_EMPTY, 0, &names), S_OK);
    return Drain(names);
  }
};

TEST_F(BrowseInterfaceTest, TheServerObjectAnswersBothInterfaces) {
  COPCServer* server = Connect();
  auto* browse = Query<IOPCBrowseServerAddressSpace>(server, IID_IOPCBrowseServerAddressSpace);
  auto* again = Query<IOPCBrowseServerAddressSpace>(server, IID_IOPCBrowseServerAddressSpace);
  // Asking twice must give the same pointer, not a second object with a count of its own.
  EXPECT_EQ(browse, again);
  // One reference from Connect and one from each of the two queries.
  EXPECT_EQ(server->refCount(), 3u);
  auto* properties = Query<IOPCItemProperties>(browse, IID_IOPCItemProperties);
  // COM identity: IUnknown asked for through any interface must be the same pointer, since clients
  // compare it to tell whether two interfaces belong to one object.
  EXPECT_EQ(Query<IUnknown>(properties, IID_IUnknown), static_cast<IUnknown*>(server));
  EXPECT_EQ(Query<IOPCBrowseServerAddressSpace>(properties, IID_IOPCBrowseServerAddressSpace), browse);
  // Three more since the last check: properties itself and the two queries made inside the
  // comparisons, whose results were not kept.
  EXPECT_EQ(server->refCount(), 6u);
  // Five releases for the five queries. The pointers repeat because the interfaces share one
  // count, so a reference can be given back through any of them: 6 - 5 = 1.
  for (IUnknown* reference : std::vector<IUnknown*>{browse, again, properties, properties, browse})
    reference->Release();
  EXPECT_EQ(server->refCount(), 1u);

  void* made = nullptr;
  // The factory is asked directly for the interface, so this is the object's only reference and
  // its Release must return 0.
  ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IOPCBrowseServerAddressSpace, &made), S_OK);
  ASSERT_EQ(static_cast<IUnknown*>(made)->Release(), 0u);
  ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IOPCItemProperties, &made), S_OK);
  ASSERT_EQ(static_cast<IUnknown*>(made)->Release(), 0u);
}

// Each slot of the table reaches its own method.
TEST_F(BrowseInterfaceTest, EverySlotReachesItsMethod) {
  Create(OLESTR("Plant.Area1.Temp"), Value::R4(20.5f));
  Create(OLESTR("Plant.Area1.Flow"), Value::R8(3.0), true);
  COPCServer* server = Connect();
  auto* browse = Query<IOPCBrowseServerAddressSpace>(server, IID_IOPCBrowseServerAddressSpace);

  // Starts with the value that is not expected, so the check below fails if the call returns S_OK
  // without writing.
  OPCNAMESPACETYPE organisation = OPC_NS_FLAT;
  EXPECT_EQ(browse->QueryOrganization(&organisation), S_OK);
  EXPECT_EQ(organisation, OPC_NS_HIERARCHIAL);
  EXPECT_EQ(browse->QueryOrganization(nullptr), E_INVALIDARG);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, OLESTR("Plant.Area1")), S_OK);
  // The names come in the order the tags were created, not sorted: Temp before Flow.
  EXPECT_EQ(Browse(browse, OPC_LEAF), (std::vector<Text>{OLESTR("Temp"), OLESTR("Flow")}));
  // A pointer that is neither null nor valid, so that an output the method leaves untouched cannot
  // pass for one it has set.
  IEnumString* names = reinterpret_cast<IEnumString*>(1);
  // Only Flow was created writable, so the access filter leaves it alone in the list. A null name
  // filter is accepted and filters nothing.
  EXPECT_EQ(browse->BrowseOPCItemIDs(OPC_LEAF, nullptr, VT_EMPTY, OPC_WRITEABLE, &names), S_OK);
  EXPECT_EQ(Drain(names), (std::vector<Text>{OLESTR("Flow")}));
  EXPECT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, nullptr, VT_EMPTY, 0, nullptr), E_INVALIDARG);
  LPWSTR itemId = nullptr;
  // The leaf name is taken relative to the current position, so "Temp" at Plant.Area1 gives the
  // full ID.
  ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(OLESTR("Temp")), &itemId), S_OK);
  EXPECT_EQ(Text(itemId), OLESTR("Plant.Area1.Temp"));
  CoTaskMemFree(itemId);
  EXPECT_EQ(browse->GetItemID(const_cast<LPWSTR>(OLESTR("Nothing")), &itemId), OPC_E_INVALIDITEMID);
  // itemId still held the address freed above. On failure the method must overwrite it with null,
  // or a client could free it twice.
  EXPECT_EQ(itemId, nullptr);
  EXPECT_EQ(browse->GetItemID(nullptr, nullptr), E_INVALIDARG);
  names = reinterpret_cast<IEnumString*>(1);
  EXPECT_EQ(browse->BrowseAccessPaths(OLESTR("Plant.Area1.Temp"), &names), E_NOTIMPL);
  EXPECT_EQ(names, nullptr);
  // The missing output pointer makes no difference here: the method answers E_NOTIMPL, whereas
  // BrowseOPCItemIDs above refuses a null output with E_INVALIDARG.
  EXPECT_EQ(browse->BrowseAccessPaths(OLESTR("Plant.Area1.Temp"), nullptr), E_NOTIMPL);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, nullptr), S_OK);
  // Values the enumerations do not declare, as a client may send them: refused,
  // and the position stays where it was ("Plant").
  for (DWORD direction : {0u, 4u, 7u, 9u, 0xFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(CallThroughSlot(browse, &IOPCBrowseServerAddressSpace::ChangeBrowsePosition, direction,
                              OLESTR("Area1")),
              E_INVALIDARG)
        << direction;
  }
  for (DWORD kind : {0u, 4u, 9u, 0xFFFFu, 0xFFFFFFFFu}) {
    names = reinterpret_cast<IEnumString*>(1);
    EXPECT_EQ(CallThroughSlot(browse, &IOPCBrowseServerAddressSpace::BrowseOPCItemIDs, kind, nullptr,
                              VT_EMPTY, 0, &names),
              E_INVALIDARG)
        << kind;
    // A refused call must still clear the output, which held the marker 1 before.
    EXPECT_EQ(names, nullptr) << kind;
  }
  // Shows that none of the refused moves took effect: only from "Plant" is Area1 the one branch in
  // sight.
  EXPECT_EQ(Browse(browse, OPC_BRANCH), (std::vector<Text>{OLESTR("Area1")}));
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, OLESTR("Area1")), S_OK);

  auto* properties = Query<IOPCItemProperties>(server, IID_IOPCItemProperties);
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* descriptions = nullptr;
  VARTYPE* types = nullptr;
  ASSERT_EQ(properties->QueryAvailableProperties(const_cast<LPWSTR>(OLESTR("Plant.Area1.Temp")), &count, &ids,
                                                 &descriptions, &types),
            S_OK);
  ASSERT_EQ(count, 6u);
  EXPECT_EQ(Text(descriptions[5]), OLESTR("Server Scan Rate"));
  // Every description is an allocation of its own, so the strings are freed before the array that
  // points to them.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(descriptions[i]);
  for (void* block : {static_cast<void*>(ids), static_cast<void*>(descriptions), static_cast<void*>(types)})
    CoTaskMemFree(block);

  DWORD wanted[] = {OPC_PROPERTY_VALUE, OPC_PROPERTY_SCAN_RATE, 99};
  VARIANT* values = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(OLESTR("Plant.Area1.Temp")), 3, wanted, &values,
                                          &errors),
            S_OK);
  EXPECT_EQ(values[0].vt, VT_R4);
  EXPECT_EQ(values[0].fltVal, 20.5f);
  EXPECT_EQ(values[1].fltVal, 10.0f);
  // The unknown ID 99 fails alone: its value is empty and its error is set, while the two
  // properties before it are delivered.
  EXPECT_EQ(values[2].vt, VT_EMPTY);
  EXPECT_EQ(errors[2], OPC_E_INVALID_PID);
  // Each VARIANT is cleared before the array goes, since freeing the array alone would lose
  // whatever a value owns.
  for (int i = 0; i < 3; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
  CoTaskMemFree(errors);

  LPWSTR* newIds = nullptr;
  ASSERT_EQ(
      properties->LookupItemIDs(const_cast<LPWSTR>(OLESTR("Plant.Area1.Temp")), 2, wanted, &newIds, &errors),
      S_FALSE);
  EXPECT_EQ(newIds[0], nullptr);
  EXPECT_EQ(errors[1], S_FALSE);
  CoTaskMemFree(newIds);
  CoTaskMemFree(errors);
  // A count of zero is refused outright even though the other arguments are good.
  EXPECT_EQ(
      properties->LookupItemIDs(const_cast<LPWSTR>(OLESTR("Plant.Area1.Temp")), 0, wanted, &newIds, &errors),
      E_INVALIDARG);
  // An unknown item fails the call as a whole, unlike an unknown property ID, so there are no
  // arrays to free afterwards.
  EXPECT_EQ(
      properties->GetItemProperties(const_cast<LPWSTR>(OLESTR("Plant.Area9")), 1, wanted, &values, &errors),
      OPC_E_UNKNOWNITEMID);
  properties->Release();
  browse->Release();
}

TEST_F(BrowseInterfaceTest, EachClientHasItsOwnPosition) {
  Create(OLESTR("Plant.Area1.Temp"));
  Create(OLESTR("Plant.Area2.Level"));
  auto* first = Query<IOPCBrowseServerAddressSpace>(Connect(), IID_IOPCBrowseServerAddressSpace);
  auto* second = Query<IOPCBrowseServerAddressSpace>(Connect(), IID_IOPCBrowseServerAddressSpace);
  // Both clients move before either of them lists. If the position were shared, the second move
  // would win and the first client would see Level.
  ASSERT_EQ(first->ChangeBrowsePosition(OPC_BROWSE_TO, OLESTR("Plant.Area1")), S_OK);
  ASSERT_EQ(second->ChangeBrowsePosition(OPC_BROWSE_TO, OLESTR("Plant.Area2")), S_OK);
  EXPECT_EQ(Browse(first, OPC_LEAF), (std::vector<Text>{OLESTR("Temp")}));
  EXPECT_EQ(Browse(second, OPC_LEAF), (std::vector<Text>{OLESTR("Level")}));
  first->Release();
  second->Release();
}

// Two clients browse and read properties while the host creates and removes
// tags in the branches they stand in. Every listing is a consistent snapshot:
// each name in it was a tag of that branch at the time.
TEST_F(BrowseInterfaceTest, TwoClientsBrowseWhileTheHostChangesTheTree) {
  Create(OLESTR("Plant.Area1.Keep"));
  Create(OLESTR("Plant.Area2.Keep"));
  constexpr int kRounds = 1000;
  std::atomic<int> clientsDone{0};
  // The clients count what goes wrong and carry on, so the load on the tree stays the same; the
  // total is checked once both threads have ended.
  std::atomic<int> failures{0};

  auto client = [&](IOPCBrowseServerAddressSpace* browse, IOPCItemProperties* properties, const WCHAR* area) {
    for (int round = 0; round < kRounds; ++round) {
      // This move has to succeed each time, because the Keep tag is never removed and holds the
      // branch in place.
      if (browse->ChangeBrowsePosition(OPC_BROWSE_TO, area) != S_OK) ++failures;
      for (const Text& name : Browse(browse, OPC_LEAF)) {
        if (name != OLESTR("Keep") && name.compare(0, 3, OLESTR("Tag")) != 0) ++failures;
      }
      // A flat listing also reaches the tags below Sub.Deeper, so the check looks for "Tag"
      // anywhere in the name and not just at its start.
      for (const Text& name : Browse(browse, OPC_FLAT, OLESTR("*Tag*"))) {
        if (name.find(OLESTR("Tag")) == Text::npos) ++failures;
      }
      // Into a branch that comes and goes: either it is there or the move fails.
      const HRESULT down = browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, OLESTR("Sub"));
      if (down == S_OK) {
        // The host may remove Sub at any time after the move, so the names found are not checked.
        // The listing itself must still return S_OK, which Browse expects.
        Browse(browse, OPC_LEAF);
        browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, OLESTR("Deeper"));
        LPWSTR id = nullptr;
        // Whether this succeeds depends on the host's timing, so either result is accepted and
        // only the string is freed.
        if (SUCCEEDED(browse->GetItemID(nullptr, &id))) CoTaskMemFree(id);
      } else if (down != E_FAIL) {
        ++failures;
      }
      DWORD ids[] = {1, 2, 3, 4};
      VARIANT* values = nullptr;
      HRESULT* errors = nullptr;
      // Kept in a variable of its own, because the pointer from c_str() has to stay valid during
      // the call below.
      Text tag = Text(area) + OLESTR(".Keep");
      if (properties->GetItemProperties(const_cast<LPWSTR>(tag.c_str()), 4, ids, &values, &errors) == S_OK) {
        for (int i = 0; i < 4; ++i) VariantClear(&values[i]);
        CoTaskMemFree(values);
        CoTaskMemFree(errors);
      } else {
        ++failures;
      }
    }
    // Counted last, after all rounds. The host goes on changing the tree until both clients have
    // come this far, so no round runs against a tree at rest.
    ++clientsDone;
  };

  COPCServer* serverA = Connect();
  COPCServer* serverB = Connect();
  auto* browseA = Query<IOPCBrowseServerAddressSpace>(serverA, IID_IOPCBrowseServerAddressSpace);
  auto* browseB = Query<IOPCBrowseServerAddressSpace>(serverB, IID_IOPCBrowseServerAddressSpace);
  auto* propertiesA = Query<IOPCItemProperties>(serverA, IID_IOPCItemProperties);
  auto* propertiesB = Query<IOPCItemProperties>(serverB, IID_IOPCItemProperties);
  // The threads use the counters by reference and the raw interface pointers, so they must be
  // joined before those locals end and before the references are released.
  std::thread a(client, browseA, propertiesA, OLESTR("Plant.Area1"));
  std::thread b(client, browseB, propertiesB, OLESTR("Plant.Area2"));

  // The host, meanwhile, on this thread.
  int round = 0;
  while (clientsDone.load() < 2) {
    std::vector<DWORD> handles;
    for (const WCHAR* area : {OLESTR("Plant.Area1."), OLESTR("Plant.Area2.")}) {
      // Each pass makes ten tags per area, five directly in it and five below Sub.Deeper, twenty
      // in all. The names end in a single digit, '0' + i, which limits i to 9.
      for (int i = 0; i < 5; ++i) {
        Text tag = Text(area) + OLESTR("Tag") + static_cast<WCHAR>('0' + i);
        handles.push_back(CreateTagA(tag.c_str(), Value::I4(round).arg(), 0x00C0, FALSE));
        handles.push_back(
            CreateTagA((Text(area) + OLESTR("Sub.Deeper.Tag") + static_cast<WCHAR>('0' + i)).c_str(),
                       Value::I4(round).arg(), 0x00C0, FALSE));
      }
    }
    // With its last tag a branch goes as well, so Sub appears and disappears once per pass while
    // the clients try to enter it.
    for (DWORD handle : handles) RemoveTag(handle);
    ++round;
  }
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  for (IUnknown* reference : std::vector<IUnknown*>{browseA, browseB, propertiesA, propertiesB})
    reference->Release();
}

}  // namespace
}  // namespace orv::test
