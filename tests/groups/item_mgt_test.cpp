// IOPCItemMgt and the item enumerator through a client connection: a table
// of good and bad item definitions, validation, removal with the host's
// callbacks, the three setters, and the attributes enumerator.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "groups/group_scan.h"
#include "support/opc_client.h"

namespace {

using orv::WString;
using orv::test::OpcClientTest;
using orv::test::Value;

// What the host's callbacks saw.
struct HostLog {
  // One log for the whole process, because the host callbacks are plain functions with no argument
  // to carry a context.
  static HostLog& Get() {
    static HostLog log;
    return log;
  }
  // The log outlives each test, so SetUp calls this before any callback can write to it; entries
  // left over would break the exact counts the tests check.
  void Reset() {
    unknown.clear();
    removals.clear();
    createOnUnknown = false;
    lockHeldInCallback = false;
  }
  struct Removal {
    DWORD handle;
    WString path;
    WString name;
  };
  std::vector<std::pair<WString, WString>> unknown;
  std::vector<Removal> removals;
  bool createOnUnknown = false;
  bool lockHeldInCallback = false;
};

// Logs the path and ID as the library passed them and, if asked, creates the missing tag from
// inside the callback. The tag is named by the item ID alone, so this helps only a definition
// whose path is empty.
void CALLBACK OnUnknownItem(LPCWSTR path, LPCWSTR itemId) {
  HostLog& log = HostLog::Get();
  log.lockHeldInCallback |= orv::Library().lock.heldByCurrentThread();
  log.unknown.emplace_back(path, itemId);
  if (log.createOnUnknown) CreateTagA(itemId, Value::R8(7).arg(), 0x00C0, FALSE);
}

void CALLBACK OnItemRemoved(DWORD handle, LPCWSTR path, LPCWSTR name) {
  HostLog& log = HostLog::Get();
  log.lockHeldInCallback |= orv::Library().lock.heldByCurrentThread();
  log.removals.push_back({handle, path, name});
}

class ItemMgtTest : public OpcClientTest {
 protected:
  // Speed is writable and Flow read-only, which the tests see as access rights 3 and 1. The log is
  // reset before the first item call.
  void SetUp() override {
    OpcClientTest::SetUp();
    HostLog::Get().Reset();
    speed = MakeTag(OLESTR("Area1.Pump3.Speed"), Value::R4(12.5f));
    flow = MakeTag(OLESTR("Area1.Pump3.Flow"), Value::I4(4), FALSE);
    items = AddGroup(OLESTR("g"));
  }
  // Both callbacks are set to null before the base class cleans up, so that its clean-up does not
  // run them.
  void TearDown() override {
    EnableUnknownItemNotification(nullptr);
    EnableItemRemovalNotification(nullptr);
    OpcClientTest::TearDown();
  }

  // What one AddItems or ValidateItems call returned. When the call as a whole fails, both vectors
  // stay empty, so a test must look at hr or the size before indexing.
  struct Outcome {
    HRESULT hr;
    std::vector<HRESULT> errors;
    std::vector<OPCITEMRESULT> results;
  };
  // defs is a copy because the item calls take a non-const array. The returned arrays are copied
  // into vectors and freed here, so the caller has nothing to free.
  Outcome Add(std::vector<OPCITEMDEF> defs, bool validateOnly = false) {
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const DWORD n = static_cast<DWORD>(defs.size());
    Outcome out;
    out.hr = validateOnly ? items->ValidateItems(n, defs.data(), FALSE, &results, &errors)
                          : items->AddItems(n, defs.data(), &results, &errors);
    // S_FALSE is a success code: some definitions failed, but the arrays are there and go on to be
    // copied.
    if (FAILED(out.hr)) return out;
    out.errors.assign(errors, errors + n);
    out.results.assign(results, results + n);
    orv::FreeTaskMemory(results);
    orv::FreeTaskMemory(errors);
    return out;
  }
  // Returns one error per handle, in the order given, or an empty vector if the call itself
  // failed.
  std::vector<HRESULT> Remove(std::vector<OPCHANDLE> handles, HRESULT* overall = nullptr) {
    HRESULT* errors = nullptr;
    const HRESULT hr = items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors);
    if (overall != nullptr) *overall = hr;
    std::vector<HRESULT> result;
    if (SUCCEEDED(hr)) result.assign(errors, errors + handles.size());
    orv::FreeTaskMemory(errors);
    return result;
  }
  size_t ItemCount() {
    orv::LockGuard guard(orv::Library().lock);
    return GroupOf(items)->items().count();
  }
  // The pointer is used after the lock is let go, so it holds only until the item is removed; a
  // handle that is not found gives null.
  COPCItem* ItemOf(OPCHANDLE handle) {
    orv::LockGuard guard(orv::Library().lock);
    return GroupOf(items)->items().find(handle);
  }

  DWORD speed = 0, flow = 0;
  IOPCItemMgt* items = nullptr;
};

TEST_F(ItemMgtTest, AddItemsReportsEveryDefinitionInItsSlot) {
  MakeTag(OLESTR("Area1.Idle"));
  ASSERT_TRUE(SuspendTagUpdates(MakeTag(OLESTR("Area1.Suspended")), TRUE));
  // Longer by one than a 16-bit length can count (65535). It must stay alive as long as rows,
  // which keeps only a pointer to its characters.
  const WString huge(65536, static_cast<WCHAR>('x'));
  struct Row {
    OPCITEMDEF def;
    HRESULT error;
    VARTYPE canonical;
    DWORD rights;
  };
  // Client handles start at 1 and loop indexes at 0, so a message about definition 8 means the row
  // with client handle 9, where path and ID are joined with a dot. Refused rows expect VT_EMPTY
  // and no rights: a result slot tells nothing of a definition that failed, even when the tag
  // itself exists, as for VT_DISPATCH.
  const Row rows[] = {
      {Definition(OLESTR("Area1.Pump3.Speed"), 1), S_OK, VT_R4, 3},
      {Definition(OLESTR(""), 2), OPC_E_INVALIDITEMID, VT_EMPTY, 0},
      {Definition(nullptr, 3), OPC_E_INVALIDITEMID, VT_EMPTY, 0},
      {Definition(OLESTR("Area1.Pump3.Nothing"), 4), OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},
      {Definition(OLESTR("area1.pump3.flow"), 5), S_OK, VT_I4, 1},  // lookup ignores letter case
      {Definition(OLESTR("Area1.Suspended"), 6), OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},
      {Definition(OLESTR("Area1.Pump3"), 7), OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},  // a branch is no item
      {Definition(huge.c_str(), 8), OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},
      {Definition(OLESTR("Speed"), 9, VT_EMPTY, OLESTR("Area1.Pump3")), S_OK, VT_R4, 3},
      {Definition(OLESTR("Speed"), 10, VT_EMPTY, OLESTR("Area9")), OPC_E_UNKNOWNITEMID, VT_EMPTY, 0},
      {Definition(OLESTR("Area1.Pump3.Speed"), 11, VT_BSTR), S_OK, VT_R4, 3},
      {Definition(OLESTR("Area1.Pump3.Speed"), 12, VT_DISPATCH), OPC_E_BADTYPE, VT_EMPTY, 0},
      {Definition(OLESTR("Area1.Pump3.Speed"), 13, 0x7777), OPC_E_BADTYPE, VT_EMPTY, 0},
      {Definition(OLESTR("Area1.Idle"), 14), S_OK, VT_R4, 3},
  };
  std::vector<OPCITEMDEF> defs;
  for (const Row& row : rows) defs.push_back(row.def);
  const Outcome out = Add(defs);
  EXPECT_EQ(out.hr, S_FALSE);
  ASSERT_EQ(out.errors.size(), defs.size());
  std::vector<OPCHANDLE> handles;
  for (size_t i = 0; i < defs.size(); ++i) {
    const OPCITEMRESULT& r = out.results[i];
    EXPECT_EQ(out.errors[i], rows[i].error) << "definition " << i;
    EXPECT_EQ(r.vtCanonicalDataType, rows[i].canonical) << "definition " << i;
    EXPECT_EQ(r.dwAccessRights, rows[i].rights) << "definition " << i;
    EXPECT_EQ(r.dwBlobSize, 0u);
    EXPECT_EQ(r.pBlob, nullptr);
    if (rows[i].error == S_OK) {
      EXPECT_NE(r.hServer, 0u) << "definition " << i;
      handles.push_back(r.hServer);
    } else {
      EXPECT_EQ(r.hServer, 0u) << "definition " << i;
    }
  }
  std::sort(handles.begin(), handles.end());
  // unique drops only neighbours that are equal, hence the sort; getting end back means no two
  // items share a handle.
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
  EXPECT_EQ(ItemCount(), handles.size());
  // Speed was added three times (client handles 1, 9 and 11), each as an item of its own, and Flow
  // once.
  EXPECT_EQ(ItemRefCountOf(speed), 3);
  EXPECT_EQ(ItemRefCountOf(flow), 1);
}

TEST_F(ItemMgtTest, EveryArrayMethodRefusesBadArgumentsAndChangesNothing) {
  OPCITEMDEF def = Definition(OLESTR("Area1.Pump3.Speed"));
  // Both outputs start non-null, so the null checks show that a refused call clears them before it
  // returns.
  OPCITEMRESULT* results = reinterpret_cast<OPCITEMRESULT*>(1);
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(items->AddItems(0, &def, &results, &errors), E_INVALIDARG);
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(items->AddItems(1, nullptr, &results, &errors), E_INVALIDARG);
  EXPECT_EQ(items->AddItems(1, &def, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(items->AddItems(1, &def, &results, nullptr), E_INVALIDARG);
  EXPECT_EQ(items->ValidateItems(0, &def, FALSE, &results, &errors), E_INVALIDARG);
  EXPECT_EQ(ItemCount(), 0u);

  // Added with client handle 0 and no requested type, while the setters below offer 1 and VT_BSTR;
  // the last checks would show either one getting through.
  OPCHANDLE handle = AddItem(items, OLESTR("Area1.Pump3.Speed"));
  OPCHANDLE client = 1;
  VARTYPE type = VT_BSTR;
  EXPECT_EQ(items->RemoveItems(0, &handle, &errors), E_INVALIDARG);
  EXPECT_EQ(items->RemoveItems(1, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(items->RemoveItems(1, &handle, nullptr), E_INVALIDARG);
  EXPECT_EQ(items->SetActiveState(0, &handle, TRUE, &errors), E_INVALIDARG);
  EXPECT_EQ(items->SetActiveState(1, nullptr, TRUE, &errors), E_INVALIDARG);
  EXPECT_EQ(items->SetClientHandles(1, &handle, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(items->SetClientHandles(1, &handle, &client, nullptr), E_INVALIDARG);
  EXPECT_EQ(items->SetDatatypes(1, &handle, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(items->SetDatatypes(0, &handle, &type, &errors), E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);
  ASSERT_EQ(ItemCount(), 1u);
  EXPECT_EQ(ItemOf(handle)->clientHandle(), 0u);
  EXPECT_EQ(ItemOf(handle)->requestedType(), VT_EMPTY);
}

TEST_F(ItemMgtTest, ValidateItemsAddsNothing) {
  const Outcome out = Add({Definition(OLESTR("Area1.Pump3.Speed")), Definition(OLESTR("Nowhere"))}, true);
  EXPECT_EQ(out.hr, S_FALSE);
  EXPECT_EQ(out.errors, (std::vector<HRESULT>{S_OK, OPC_E_UNKNOWNITEMID}));
  // A valid definition gets its type but no server handle, as there is no item for a handle to
  // name.
  EXPECT_EQ(out.results[0].hServer, 0u);
  EXPECT_EQ(out.results[0].vtCanonicalDataType, VT_R4);
  EXPECT_EQ(ItemCount(), 0u);
  EXPECT_EQ(ItemRefCountOf(speed), 0);
}

TEST_F(ItemMgtTest, TheUnknownItemCallbackMayCreateTheTag) {
  EnableUnknownItemNotification(OnUnknownItem);
  HostLog& log = HostLog::Get();
  log.createOnUnknown = true;
  // The tag does not exist when the call starts. The callback makes it, and the type VT_R8 in the
  // result shows that it was looked up again afterwards.
  const Outcome made = Add({Definition(OLESTR("Late.Tag"), 1, VT_EMPTY, OLESTR(""))});
  EXPECT_EQ(made.hr, S_OK);
  EXPECT_EQ(made.results[0].vtCanonicalDataType, VT_R8);
  ASSERT_EQ(log.unknown.size(), 1u);
  EXPECT_EQ(log.unknown[0], std::make_pair(WString(), WString(OLESTR("Late.Tag"))));

  log.createOnUnknown = false;
  const Outcome missing =
      Add({Definition(OLESTR("Pump3.Other"), 2, VT_EMPTY, OLESTR("Area1")), Definition(OLESTR(""), 3)});
  EXPECT_EQ(missing.errors, (std::vector<HRESULT>{OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID}));
  ASSERT_EQ(log.unknown.size(), 2u);  // once for the unknown one, never for the empty ID
  EXPECT_EQ(log.unknown[1], std::make_pair(WString(OLESTR("Area1")), WString(OLESTR("Pump3.Other"))));
  // A host callback may call back into the library or wait for another thread that does, so the
  // lock must not be held around it.
  EXPECT_FALSE(log.lockHeldInCallback);
}

TEST_F(ItemMgtTest, RemovingTheLastItemOfATagTellsTheHost) {
  EnableItemRemovalNotification(OnItemRemoved);
  HostLog& log = HostLog::Get();
  const OPCHANDLE first = AddItem(items, OLESTR("Area1.Pump3.Speed"));
  const OPCHANDLE second = AddItem(items, OLESTR("area1.pump3.speed"));
  const OPCHANDLE other = AddItem(items, OLESTR("Area1.Pump3.Flow"));
  HRESULT overall = E_FAIL;
  EXPECT_EQ(Remove({first}, &overall), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(overall, S_OK);
  EXPECT_TRUE(log.removals.empty());  // the tag still has an item
  // Handles are taken in order: the first one removes the tag's last item, then its repeat and the
  // handle removed earlier are both invalid. The tag's count falls to zero once, so the host hears
  // once.
  EXPECT_EQ(Remove({second, second, first}, &overall),
            (std::vector<HRESULT>{S_OK, OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE}));
  EXPECT_EQ(overall, S_FALSE);
  ASSERT_EQ(log.removals.size(), 1u);
  EXPECT_EQ(log.removals[0].handle, speed);
  // The whole tag name comes in the name argument, in the tag's own spelling although the last
  // item was added in lower case, and the path is empty.
  EXPECT_EQ(log.removals[0].path, WString());
  EXPECT_EQ(log.removals[0].name, WString(OLESTR("Area1.Pump3.Speed")));
  EXPECT_EQ(ItemRefCountOf(speed), 0);
  EXPECT_FALSE(log.lockHeldInCallback);
  // An item whose tag has gone counts on no tag, and nobody is told.
  ASSERT_TRUE(RemoveTag(flow));
  // The handle stays good after RemoveTag, so a client can still remove its item.
  EXPECT_EQ(Remove({other}), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(log.removals.size(), 1u);
  EXPECT_EQ(ItemCount(), 0u);
}

TEST_F(ItemMgtTest, RemoveItemsOnAnEmptyGroupFindsNothing) {
  HRESULT overall = E_FAIL;
  EXPECT_EQ(Remove({1, 0, 0xFFFFFFFF}, &overall),
            (std::vector<HRESULT>{OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE}));
  // Even when every handle fails the call itself succeeds, with S_FALSE, and the caller reads the
  // errors.
  EXPECT_EQ(overall, S_FALSE);
}

TEST_F(ItemMgtTest, SettersChangeTheItemsFoundAndReportTheOthers) {
  const OPCHANDLE a = AddItem(items, OLESTR("Area1.Pump3.Speed"), 1);
  const OPCHANDLE b = AddItem(items, OLESTR("Area1.Pump3.Flow"), 2);
  ASSERT_EQ(Remove({b}), std::vector<HRESULT>{S_OK});  // a stale handle now
  OPCHANDLE handles[] = {a, b};
  HRESULT* errors = nullptr;
  EXPECT_EQ(items->SetActiveState(2, handles, FALSE, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  orv::FreeTaskMemory(errors);
  EXPECT_FALSE(ItemOf(a)->active());
  OPCHANDLE clients[] = {21, 22};
  EXPECT_EQ(items->SetClientHandles(1, handles, clients, &errors), S_OK);
  orv::FreeTaskMemory(errors);
  EXPECT_EQ(ItemOf(a)->clientHandle(), 21u);
  VARTYPE types[] = {VT_BSTR};
  EXPECT_EQ(items->SetDatatypes(1, handles, types, &errors), S_OK);
  orv::FreeTaskMemory(errors);
  // The cached value now reads as text.
  VARIANT value;
  WORD quality = 0;
  {
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(ItemOf(a)->ReadValue(&value, &quality, nullptr), S_OK);
  }
  EXPECT_EQ(orv::test::BstrText(value), WString(OLESTR("12.5")));
  EXPECT_EQ(quality, 0x00C0);
  VariantClear(&value);
}

// SetDatatypes takes exactly the types AddItems takes for the same tag; a
// type refused is OPC_E_BADTYPE for its item, whose requested type stays as
// it was, so its reads go on as before.
TEST_F(ItemMgtTest, SetDatatypesRefusesTheTypesAddItemsRefuses) {
  struct Row {
    VARTYPE type;
    HRESULT error;
  };
  const Row rows[] = {
      {VT_EMPTY, S_OK},  // the canonical type
      {VT_BSTR, S_OK},
      {VT_I4, S_OK},
      {VT_R8, S_OK},
      {VT_DISPATCH, OPC_E_BADTYPE},
      {0xFFFF, OPC_E_BADTYPE},
      {VT_BYREF | VT_R8, OPC_E_BADTYPE},
      {VT_RECORD, OPC_E_BADTYPE},
      {0x7FFF, OPC_E_BADTYPE},
      {0x7777, OPC_E_BADTYPE},
  };
  auto* sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  for (const Row& row : rows) {
    const Outcome added = Add({Definition(OLESTR("Area1.Pump3.Speed"), 1, row.type)});
    ASSERT_EQ(added.errors.size(), 1u);
    EXPECT_EQ(added.errors[0], row.error) << "AddItems, type " << row.type;

    OPCHANDLE handle = AddItem(items, OLESTR("Area1.Pump3.Speed"));
    VARTYPE before = VT_I2;
    HRESULT* errors = nullptr;
    ASSERT_EQ(items->SetDatatypes(1, &handle, &before, &errors), S_OK);
    orv::FreeTaskMemory(errors);
    VARTYPE types[] = {row.type};
    EXPECT_EQ(items->SetDatatypes(1, &handle, types, &errors), row.error == S_OK ? S_OK : S_FALSE);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors[0], row.error) << "SetDatatypes, type " << row.type;
    orv::FreeTaskMemory(errors);
    EXPECT_EQ(ItemOf(handle)->requestedType(), row.error == S_OK ? row.type : before) << row.type;

    OPCITEMSTATE* states = nullptr;
    EXPECT_EQ(sync->Read(OPC_DS_CACHE, 1, &handle, &states, &errors), S_OK)
        << "a read after type " << row.type;
    VariantClear(&states[0].vDataValue);
    orv::FreeTaskMemory(states);
    orv::FreeTaskMemory(errors);
  }
}

// Activating an item sends nothing by itself: its mark is as it was.
TEST_F(ItemMgtTest, ActivatingAnItemDoesNotMarkIt) {
  OPCHANDLE a = AddItem(items, OLESTR("Area1.Pump3.Speed"));
  COPCGroup* group = GroupOf(items);
  {
    orv::LockGuard guard(orv::Library().lock);
    // A new item starts out marked, so the marks must be cleared first or the last check would
    // fail whatever activation did.
    group->items().clearMarks();
  }
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->SetActiveState(1, &a, FALSE, &errors), S_OK);
  orv::FreeTaskMemory(errors);
  ASSERT_EQ(items->SetActiveState(1, &a, TRUE, &errors), S_OK);
  orv::FreeTaskMemory(errors);
  EXPECT_FALSE(ItemOf(a)->changed());
}

class ItemEnumTest : public ItemMgtTest {
 protected:
  IEnumOPCItemAttributes* Enumerate() {
    void* object = nullptr;
    EXPECT_EQ(items->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<LPUNKNOWN*>(&object)),
              S_OK);
    return Keep(static_cast<IEnumOPCItemAttributes*>(object));
  }
  // Next(celt): the result and the (access path, item ID, client handle) of each entry, freed.
  struct Entry {
    WString path, id;
    OPCHANDLE client;
    bool operator==(const Entry& o) const { return path == o.path && id == o.id && client == o.client; }
  };
  std::pair<HRESULT, std::vector<Entry>> Next(IEnumOPCItemAttributes* e, ULONG celt) {
    OPCITEMATTRIBUTES* entries = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = e->Next(celt, &entries, &fetched);
    std::vector<Entry> got;
    for (ULONG i = 0; SUCCEEDED(hr) && i < fetched; ++i) {
      got.push_back({entries[i].szAccessPath, entries[i].szItemID, entries[i].hClient});
      orv::FreeTaskMemory(entries[i].szAccessPath);
      orv::FreeTaskMemory(entries[i].szItemID);
    }
    orv::FreeTaskMemory(entries);
    return {hr, got};
  }
};

TEST_F(ItemEnumTest, ReportsEveryItemSplitAtItsLastDot) {
  MakeTag(OLESTR("Top"), Value::Str(OLESTR("t")));
  const OPCHANDLE a = AddItem(items, OLESTR("Area1.Pump3.Speed"), 1);
  AddItem(items, OLESTR("Top"), 2);
  OPCITEMDEF typed = Definition(OLESTR("area1.pump3.flow"), 3, VT_R8);
  typed.bActive = FALSE;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->AddItems(1, &typed, &results, &errors), S_OK);
  orv::FreeTaskMemory(results);
  orv::FreeTaskMemory(errors);

  IEnumOPCItemAttributes* e = Enumerate();
  OPCITEMATTRIBUTES* entries = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(e->Next(10, &entries, &fetched), S_FALSE);  // three of the ten asked
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(WString(entries[0].szAccessPath), WString(OLESTR("Area1.Pump3")));
  EXPECT_EQ(WString(entries[0].szItemID), WString(OLESTR("Speed")));
  EXPECT_EQ(entries[0].hServer, a);
  EXPECT_EQ(entries[0].bActive, TRUE);
  EXPECT_EQ(entries[0].dwAccessRights, 3u);
  EXPECT_EQ(entries[0].vtCanonicalDataType, VT_R4);
  EXPECT_EQ(entries[0].dwEUType, OPC_NOENUM);
  EXPECT_EQ(entries[0].vEUInfo.vt, VT_EMPTY);
  EXPECT_EQ(WString(entries[1].szAccessPath), WString());
  EXPECT_EQ(WString(entries[1].szItemID), WString(OLESTR("Top")));
  EXPECT_EQ(WString(entries[2].szItemID), WString(OLESTR("Flow")));  // the tag's own spelling
  EXPECT_EQ(entries[2].bActive, FALSE);
  EXPECT_EQ(entries[2].vtRequestedDataType, VT_R8);
  EXPECT_EQ(entries[2].vtCanonicalDataType, VT_I4);
  EXPECT_EQ(entries[2].dwAccessRights, 1u);
  for (ULONG i = 0; i < fetched; ++i) {
    orv::FreeTaskMemory(entries[i].szAccessPath);
    orv::FreeTaskMemory(entries[i].szItemID);
  }
  orv::FreeTaskMemory(entries);
  EXPECT_EQ(e->Next(10, &entries, &fetched), S_FALSE);
}

TEST_F(ItemEnumTest, NextSkipResetCloneAndTheSnapshot) {
  AddItem(items, OLESTR("Area1.Pump3.Speed"), 1);
  AddItem(items, OLESTR("Area1.Pump3.Flow"), 2);
  const OPCHANDLE third = AddItem(items, OLESTR("Area1.Pump3.Speed"), 3);
  IEnumOPCItemAttributes* e = Enumerate();
  ASSERT_EQ(Remove({third}), std::vector<HRESULT>{S_OK});  // the snapshot keeps it
  EXPECT_EQ(e->Skip(3), S_FALSE);
  EXPECT_EQ(Next(e, 1).second.size(), 1u);  // the cursor had not moved
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumOPCItemAttributes* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  Keep(clone);
  const Entry last{OLESTR("Area1.Pump3"), OLESTR("Speed"), 3};
  // Fewer than asked: S_FALSE with the one left.
  EXPECT_EQ(Next(clone, 5), std::make_pair(S_FALSE, std::vector<Entry>{last}));
  EXPECT_EQ(Next(e, 5), std::make_pair(S_FALSE, std::vector<Entry>{last}));
  EXPECT_EQ(Next(e, 1).first, S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  OPCITEMATTRIBUTES* entries = reinterpret_cast<OPCITEMATTRIBUTES*>(1);
  ULONG fetched = 9;
  EXPECT_EQ(e->Next(0, &entries, &fetched), S_OK);  // celt 0: nothing handed out
  EXPECT_EQ(entries, nullptr);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Next(2, &entries, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(Next(e, 0xFFFFFFFF).second.size(), 3u);  // a huge celt allocates only what is handed out
}

TEST_F(ItemEnumTest, AnEmptyGroupGivesAnEmptyEnumeratorAndOtherInterfacesAreRefused) {
  IEnumOPCItemAttributes* e = Enumerate();
  OPCITEMATTRIBUTES* entries = nullptr;
  EXPECT_EQ(e->Next(2, &entries, nullptr), S_FALSE);  // the empty list before the null count
  void* object = reinterpret_cast<void*>(1);
  // An interface other than the attributes enumerator counts as a bad argument here, while the
  // enumerator's own QueryInterface answers E_NOINTERFACE.
  EXPECT_EQ(items->CreateEnumerator(IID_IEnumUnknown, reinterpret_cast<LPUNKNOWN*>(&object)), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(items->CreateEnumerator(IID_IEnumOPCItemAttributes, nullptr), E_INVALIDARG);
  EXPECT_EQ(Query<IUnknown>(e, IID_IUnknown), static_cast<IUnknown*>(e));
  EXPECT_EQ(e->QueryInterface(IID_IEnumString, &object), E_NOINTERFACE);
}

TEST_F(ItemMgtTest, ARetiredGroupRefusesEveryItemCall) {
  OPCHANDLE handle = AddItem(items, OLESTR("Area1.Pump3.Speed"));
  OPCHANDLE groupHandle = GroupOf(items)->serverHandle();
  ASSERT_EQ(server->RemoveGroup(groupHandle, TRUE), S_OK);
  OPCITEMDEF def = Definition(OLESTR("Area1.Pump3.Speed"));
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // The arguments are well formed, so E_FAIL comes from the group's being retired and not from the
  // argument checks.
  EXPECT_EQ(items->AddItems(1, &def, &results, &errors), E_FAIL);
  EXPECT_EQ(items->ValidateItems(1, &def, FALSE, &results, &errors), E_FAIL);
  EXPECT_EQ(items->RemoveItems(1, &handle, &errors), E_FAIL);
  EXPECT_EQ(items->SetActiveState(1, &handle, TRUE, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
  void* object = nullptr;
  EXPECT_EQ(items->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<LPUNKNOWN*>(&object)),
            E_FAIL);
  // The refused AddItems and RemoveItems left the tag's count where it was.
  EXPECT_EQ(ItemRefCountOf(speed), 1);
}

}  // namespace
