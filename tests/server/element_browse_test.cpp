// IOPCBrowse through a client's connection: Browse with its filters,
// elements and properties, pages and continuation points across tags being
// created and removed, GetProperties, and the bad arguments each refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "orvane/opc.h"
#include "server/element_browse.h"
#include "server/serving_fixture.h"
#include "tagdb/test_values.h"

namespace orv::test {
namespace {

using Text = std::basic_string<WCHAR>;

// A plain copy of one returned browse element. Browse hands out strings and arrays in task memory
// that the client must free. Call copies what the tests compare into this struct and frees the
// rest at once, so a failed assertion that leaves a test early leaks nothing.
struct Element {
  Text name;
  Text itemId;
  DWORD flags;
  // The hrErrorID of the element's property set as a whole; each entry in properties has its own
  // result as well.
  HRESULT propertiesResult;
  std::vector<OPCITEMPROPERTY> properties;  // values and texts freed; IDs, types, results kept
};

// A task-memory copy of `text`, as a client hands a continuation point in.
WCHAR* TaskCopy(const Text& text) {
  // Browse takes the continuation point by address and may put another string in its place, so the
  // memory must come from the COM task allocator. The extra character holds the terminator.
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

// The entries of one OPCITEMPROPERTIES, kept as plain values; the value of
// each is checked by its VARIANT type only, then the structure is freed.
std::vector<OPCITEMPROPERTY> TakeProperties(OPCITEMPROPERTIES& properties) {
  std::vector<OPCITEMPROPERTY> kept;
  for (DWORD i = 0; i < properties.dwNumProperties; ++i) {
    // A shallow copy: its string pointers are those of the array entry. Freeing them through the
    // copy frees the originals, and the nulls set below keep the returned entries from pointing at
    // freed memory.
    OPCITEMPROPERTY entry = properties.pItemProperties[i];
    CoTaskMemFree(entry.szItemID);
    CoTaskMemFree(entry.szDescription);
    entry.szItemID = nullptr;
    entry.szDescription = nullptr;
    VARIANT value = entry.vValue;
    // Must be read before VariantClear, which resets the type to VT_EMPTY.
    entry.wReserved = value.vt;  // the value's type, for the test's eyes
    VariantClear(&value);
    // The value was copied bit by bit, so the entry still names the content just cleared.
    // VariantInit marks it empty without freeing it a second time.
    VariantInit(&entry.vValue);
    kept.push_back(entry);
  }
  // Frees the array but not the structure around it, which belongs to the caller's own block. Call
  // this once for each structure.
  CoTaskMemFree(properties.pItemProperties);
  return kept;
}

// Gives each test an empty address space and one client connection, with browse_ holding the
// IOPCBrowse interface the tests call through.
class ElementBrowseTest : public ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    // The address space is library state shared between tests, and the listings are compared
    // exactly, so a leftover tag would show up as an extra element.
    EmptyTags();
    Init(kFreeModel, 100);
    COPCServer* server = Connect();
    ASSERT_NE(server, nullptr);
    void* object = nullptr;
    ASSERT_EQ(server->QueryInterface(IID_IOPCBrowse, &object), S_OK);
    browse_ = static_cast<IOPCBrowse*>(object);
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, so browse_ may still be null. The
    // reference is released before the base class tears the server down.
    if (browse_ != nullptr) browse_->Release();
    ServingTest::TearDown();
    EmptyTags();
  }
  static void EmptyTags() {
    LibraryState& state = Library();
    LockGuard hold(state.lock);
    state.addressSpace.clear();
    // Names are split into levels at this character: Plant.Area1.Temp becomes Temp under Area1
    // under Plant.
    state.addressSpace.setQualifier('.');
  }
  static DWORD Create(const WCHAR* name, const Value& value = Value::R4(0), bool writable = false) {
    const DWORD handle = CreateTagA(name, value.arg(), 0x00C0, writable ? TRUE : FALSE);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_NE(handle, ORVANE_INVALID_HANDLE) << "creating a test tag";
    return handle;
  }
  // Builds a root with the branch Plant and the item Solo. Plant holds Area1, with Temp and Flow,
  // and Area2, with Level. The tests rely on the order of creation (Temp is expected before Flow)
  // and on the value types of Temp and Solo.
  void CreatePlant() {
    temp_ = Create(OLESTR("Plant.Area1.Temp"), Value::R4(20.5f));
    Create(OLESTR("Plant.Area1.Flow"), Value::R8(3.25), true);
    Create(OLESTR("Plant.Area2.Level"), Value::I4(7), true);
    Create(OLESTR("Solo"), Value::I4(1));
  }

  // One Browse call, its elements taken out of task memory. `point` in and
  // out: the continuation point (empty for none).
  struct Page {
    // Starts as a failure, and more as TRUE, so that the S_OK and FALSE the tests expect can only
    // come from the call.
    HRESULT result = E_FAIL;
    BOOL more = TRUE;
    std::vector<Element> elements;
  };
  // The defaults ask for all children, unfiltered and without properties. The caller's point is
  // overwritten with what Browse leaves, so passing the same variable again continues the listing,
  // or starts a new one if it came back empty.
  Page Call(const WCHAR* branch, Text& point, DWORD max = 0, OPCBROWSEFILTER filter = OPC_BROWSE_FILTER_ALL,
            const WCHAR* nameFilter = OLESTR(""), const WCHAR* vendorFilter = OLESTR(""), BOOL all = FALSE,
            BOOL values = FALSE, std::vector<DWORD> ids = {}) {
    Page page;
    // An empty point goes in as a null string, which begins a new listing.
    LPWSTR cp = point.empty() ? nullptr : TaskCopy(point);
    DWORD count = 0;
    OPCBROWSEELEMENT* elements = nullptr;
    page.result =
        browse_->Browse(const_cast<LPWSTR>(branch), &cp, max, filter, const_cast<LPWSTR>(nameFilter),
                        const_cast<LPWSTR>(vendorFilter), all, values, static_cast<DWORD>(ids.size()),
                        ids.empty() ? nullptr : ids.data(), &page.more, &count, &elements);
    // Read back after failed calls too, so a test can check that a refused point was left
    // unchanged.
    point = cp != nullptr ? Text(cp) : Text();
    CoTaskMemFree(cp);
    // Checked on every call made through here, refused ones included: with no elements there must
    // be no array to free.
    if (count == 0) {
      EXPECT_EQ(elements, nullptr);
    }
    for (DWORD i = 0; i < count; ++i) {
      OPCBROWSEELEMENT& e = elements[i];
      // The strings are copied into the Element here, before the originals are freed below.
      page.elements.push_back(Element{e.szName, e.szItemID, e.dwFlagValue, e.ItemProperties.hrErrorID,
                                      TakeProperties(e.ItemProperties)});
      CoTaskMemFree(e.szName);
      CoTaskMemFree(e.szItemID);
    }
    CoTaskMemFree(elements);
    return page;
  }
  // Keeps the order of the page, so comparing the result with a list checks the order as well as
  // the names.
  static std::vector<Text> NamesOf(const Page& page) {
    std::vector<Text> names;
    for (const Element& e : page.elements) names.push_back(e.name);
    return names;
  }

  IOPCBrowse* browse_ = nullptr;
  DWORD temp_ = 0;
};

TEST_F(ElementBrowseTest, ListsTheChildrenOfABranchWithTheirItemIdsAndFlags) {
  CreatePlant();
  Create(OLESTR("Plant.Area1.Temp.Alarm"));  // the tag Temp gets a child: both flags
  Text point;
  const Page root = Call(OLESTR(""), point);
  ASSERT_EQ(root.result, S_OK);
  ASSERT_EQ(root.elements.size(), 2u);
  EXPECT_EQ(root.elements[0].name, OLESTR("Plant"));
  EXPECT_EQ(root.elements[0].itemId, OLESTR("Plant"));
  // Flags are compared whole, not masked, so an extra bit fails the test too.
  EXPECT_EQ(root.elements[0].flags, OPC_BROWSE_HASCHILDREN);
  EXPECT_EQ(root.elements[1].name, OLESTR("Solo"));
  EXPECT_EQ(root.elements[1].flags, OPC_BROWSE_ISITEM);
  EXPECT_EQ(root.more, FALSE);
  EXPECT_TRUE(point.empty());

  // The point came back empty from the root listing, so this call starts afresh instead of
  // continuing under another branch.
  const Page area = Call(OLESTR("Plant.Area1"), point);
  ASSERT_EQ(area.elements.size(), 2u);
  EXPECT_EQ(area.elements[0].name, OLESTR("Temp"));
  EXPECT_EQ(area.elements[0].itemId, OLESTR("Plant.Area1.Temp"));
  EXPECT_EQ(area.elements[0].flags, OPC_BROWSE_HASCHILDREN | OPC_BROWSE_ISITEM);
  EXPECT_EQ(area.elements[1].itemId, OLESTR("Plant.Area1.Flow"));
  EXPECT_EQ(area.elements[1].flags, OPC_BROWSE_ISITEM);
  // A branch element's item ID browses on.
  EXPECT_EQ(NamesOf(Call(OLESTR("Plant.Area1.Temp"), point)), std::vector<Text>{OLESTR("Alarm")});
}

TEST_F(ElementBrowseTest, FiltersByKindAndByNamePatterns) {
  CreatePlant();
  // Makes Temp both a branch and an item, so it must pass either kind filter, while Flow passes
  // only the item one.
  Create(OLESTR("Plant.Area1.Temp.Alarm"));
  struct Case {
    const WCHAR* branch;
    OPCBROWSEFILTER filter;
    const WCHAR* name;
    const WCHAR* vendor;
    std::vector<Text> expected;
  };
  // With both patterns given, an element must match both: in Area1, T* matches Temp and F* matches
  // Flow, so together they leave nothing.
  const Case cases[] = {
      {OLESTR(""), OPC_BROWSE_FILTER_BRANCHES, OLESTR(""), OLESTR(""), {OLESTR("Plant")}},
      {OLESTR(""), OPC_BROWSE_FILTER_ITEMS, OLESTR(""), OLESTR(""), {OLESTR("Solo")}},
      {OLESTR("Plant.Area1"), OPC_BROWSE_FILTER_BRANCHES, OLESTR(""), OLESTR(""), {OLESTR("Temp")}},
      {OLESTR("Plant.Area1"),
       OPC_BROWSE_FILTER_ITEMS,
       OLESTR(""),
       OLESTR(""),
       {OLESTR("Temp"), OLESTR("Flow")}},
      {OLESTR("Plant"), OPC_BROWSE_FILTER_ALL, OLESTR("*2"), OLESTR(""), {OLESTR("Area2")}},
      // The pattern is matched against the short name, not the item ID.
      {OLESTR("Plant.Area1"), OPC_BROWSE_FILTER_ALL, OLESTR("Plant*"), OLESTR(""), {}},
      {OLESTR("Plant.Area1"), OPC_BROWSE_FILTER_ALL, OLESTR("*"), OLESTR("F*"), {OLESTR("Flow")}},
      {OLESTR("Plant.Area1"), OPC_BROWSE_FILTER_ALL, OLESTR("T*"), OLESTR("F*"), {}},
  };
  for (const Case& c : cases) {
    // A new point for each row, so that no row continues the listing of another.
    Text point;
    const Page page = Call(c.branch, point, 0, c.filter, c.name, c.vendor);
    // A filter that matches nothing is still a success, with an empty page.
    EXPECT_EQ(page.result, S_OK);
    // The branch is shown by its length: a failure under Plant.Area1 prints 11.
    EXPECT_EQ(NamesOf(page), c.expected) << "branch " << Text(c.branch).size() << " filter " << c.filter;
  }
}

TEST_F(ElementBrowseTest, ItemElementsCarryTheirPropertiesAndBranchesNone) {
  CreatePlant();
  Text point;
  // The two TRUE arguments ask for all properties and for their values; no property IDs are named.
  const Page all = Call(OLESTR(""), point, 0, OPC_BROWSE_FILTER_ALL, OLESTR(""), OLESTR(""), TRUE, TRUE);
  ASSERT_EQ(all.result, S_OK);
  ASSERT_EQ(all.elements.size(), 2u);
  EXPECT_TRUE(all.elements[0].properties.empty());  // Plant, a branch
  // Having no properties is not an error for a branch.
  EXPECT_EQ(all.elements[0].propertiesResult, S_OK);
  ASSERT_EQ(all.elements[1].properties.size(), 6u);  // Solo: the six standard properties
  EXPECT_EQ(all.elements[1].properties[1].dwPropertyID, OPC_PROPERTY_VALUE);
  EXPECT_EQ(all.elements[1].properties[1].wReserved, VT_I4);  // its value came along

  // Named IDs, without values; an ID the item lacks is marked in its entry.
  const Page named = Call(OLESTR("Plant.Area1"), point, 0, OPC_BROWSE_FILTER_ITEMS, OLESTR("Temp"),
                          OLESTR(""), FALSE, FALSE, {OPC_PROPERTY_VALUE, 4999});
  // One missing ID shows at three levels: the call and the element both answer S_FALSE, and only
  // the entry for 4999 carries the error. The entry for the value property, first in the request
  // and in the answer, stays S_OK.
  ASSERT_EQ(named.result, S_FALSE);
  ASSERT_EQ(named.elements.size(), 1u);
  EXPECT_EQ(named.elements[0].propertiesResult, S_FALSE);
  ASSERT_EQ(named.elements[0].properties.size(), 2u);
  EXPECT_EQ(named.elements[0].properties[0].hrErrorID, S_OK);
  // Values were not asked for, so the entry succeeds but its value is empty.
  EXPECT_EQ(named.elements[0].properties[0].wReserved, VT_EMPTY);
  EXPECT_EQ(named.elements[0].properties[1].hrErrorID, OPC_E_INVALID_PID);
}

TEST_F(ElementBrowseTest, PagesSurviveTagsCreatedAndRemovedBetweenCalls) {
  std::vector<DWORD> handles;
  for (int i = 0; i < 25; ++i) {
    // Gives the names TA to TY for i from 0 to 24.
    const Text name = Text(OLESTR("Unit.T")) + static_cast<WCHAR>('A' + i);
    handles.push_back(Create(name.c_str()));
  }
  Text point;
  Page page = Call(OLESTR("Unit"), point, 10);
  ASSERT_EQ(page.result, S_OK);
  ASSERT_EQ(page.elements.size(), 10u);
  ASSERT_FALSE(point.empty());
  EXPECT_EQ(page.more, FALSE);  // a point is offered instead
  std::vector<Text> seen = NamesOf(page);

  // Index 12 is TM. The first page held indexes 0 to 9, so this tag goes while its listing is
  // still pending.
  ASSERT_TRUE(RemoveTag(handles[12]));  // not returned yet: left out
  // Index 3 is TD, already in seen, so removing it does not lower the final count.
  ASSERT_TRUE(RemoveTag(handles[3]));   // returned already
  Create(OLESTR("Unit.Late"));          // created after the first page: a new listing sees it

  // The guard bounds the loop, so a point that never runs out fails the check below instead of
  // hanging the test.
  for (int guard = 0; !point.empty() && guard < 10; ++guard) {
    page = Call(OLESTR("Unit"), point, 10);
    ASSERT_EQ(page.result, S_OK);
    for (const Text& name : NamesOf(page)) seen.push_back(name);
  }
  EXPECT_TRUE(point.empty());
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_EQ(std::set<Text>(seen.begin(), seen.end()).size(), seen.size()) << "no element twice";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Text(OLESTR("TM"))), 0) << "the removed one";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Text(OLESTR("Late"))), 0);
}

TEST_F(ElementBrowseTest, RefusesContinuationPointsItDidNotHandOutOrNoLongerKeeps) {
  // Three children read one at a time leave a point after the first page and another after the
  // second; both are needed below.
  for (int i = 0; i < 3; ++i) Create((Text(OLESTR("Unit.T")) + static_cast<WCHAR>('A' + i)).c_str());
  Text first;
  ASSERT_EQ(Call(OLESTR("Unit"), first, 1).result, S_OK);
  ASSERT_FALSE(first.empty());

  // Text that is no number, 2 to the 32nd (which would wrap to 0 in a DWORD), a number not handed
  // out here, a negative one, and one of 65536 digits, a length that would wrap to 0 in 16 bits.
  const Text cases[] = {OLESTR("x"), OLESTR("4294967296"), OLESTR("99999"), OLESTR("-1"),
                        Text(65536, static_cast<WCHAR>('7'))};
  for (const Text& bad : cases) {
    Text point = bad;
    EXPECT_EQ(Call(OLESTR("Unit"), point, 1).result, OPC_E_INVALIDCONTINUATIONPOINT) << bad.size();
    EXPECT_EQ(point, bad) << "a refused point is left as given";
  }
  // For another branch than its own.
  Text other = first;
  // The refusal must not use the listing up: the same point still succeeds in the next call.
  EXPECT_EQ(Call(OLESTR(""), other, 1).result, OPC_E_INVALIDCONTINUATIONPOINT);
  // Used once, it is spent.
  Text next = first;
  EXPECT_EQ(Call(OLESTR("Unit"), next, 1).result, S_OK);
  Text again = first;
  EXPECT_EQ(Call(OLESTR("Unit"), again, 1).result, OPC_E_INVALIDCONTINUATIONPOINT);
  // Listings begun beyond the bound displace the oldest.
  Text oldest = next;
  // Each pass starts a listing that stays pending with two children left. After
  // kMaxPendingListings of them there is no room for the older one behind oldest.
  for (size_t i = 0; i < kMaxPendingListings; ++i) {
    // Declared inside the loop so that each call begins a listing rather than continuing the last.
    Text point;
    ASSERT_EQ(Call(OLESTR("Unit"), point, 1).result, S_OK);
  }
  EXPECT_EQ(Call(OLESTR("Unit"), oldest, 1).result, OPC_E_INVALIDCONTINUATIONPOINT);
}

TEST_F(ElementBrowseTest, RefusesBadArguments) {
  CreatePlant();
  Text point;
  EXPECT_EQ(Call(OLESTR("Nowhere"), point).result, OPC_E_UNKNOWNITEMID);
  // 0 and 4 lie just outside the enumeration, which runs from 1 to 3.
  EXPECT_EQ(Call(OLESTR(""), point, 0, static_cast<OPCBROWSEFILTER>(0)).result, E_INVALIDARG);
  EXPECT_EQ(Call(OLESTR(""), point, 0, static_cast<OPCBROWSEFILTER>(4)).result, E_INVALIDARG);
  // Element counts at both ends: no limit of the client's own.
  EXPECT_EQ(Call(OLESTR(""), point, 0xFFFFFFFF).elements.size(), 2u);
  // A filter of 64k characters is matched whole and matches nothing here.
  const Text longFilter(65536, static_cast<WCHAR>('?'));
  EXPECT_TRUE(Call(OLESTR(""), point, 0, OPC_BROWSE_FILTER_ALL, longFilter.c_str()).elements.empty());

  // The outputs start with values that a refused call must overwrite, so the null and zero checked
  // below prove that they were written. The pointer is never followed.
  BOOL more = TRUE;
  DWORD count = 7;
  OPCBROWSEELEMENT* elements = reinterpret_cast<OPCBROWSEELEMENT*>(1);
  LPWSTR cp = nullptr;
  // Here the address of the continuation point is null, which is refused; a null string at a valid
  // address, as in the later calls, just means a new listing.
  EXPECT_EQ(browse_->Browse(nullptr, nullptr, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 0,
                            nullptr, &more, &count, &elements),
            E_INVALIDARG);
  EXPECT_EQ(elements, nullptr);
  EXPECT_EQ(count, 0u);
  // A property count without its IDs, or beyond what one call takes.
  EXPECT_EQ(browse_->Browse(nullptr, &cp, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 3,
                            nullptr, &more, &count, &elements),
            E_INVALIDARG);
  // Gives the call a valid pointer, so the count alone is at fault. Only one ID stands behind it,
  // so the refusal must come before the IDs are read.
  DWORD one = 1;
  EXPECT_EQ(browse_->Browse(nullptr, &cp, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE,
                            kMaxCountPerCall + 1, &one, &more, &count, &elements),
            E_INVALIDARG);
  EXPECT_EQ(browse_->Browse(nullptr, &cp, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 0,
                            nullptr, nullptr, &count, &elements),
            E_INVALIDARG);
  // Null strings read as empty ones.
  EXPECT_EQ(browse_->Browse(nullptr, &cp, 0, OPC_BROWSE_FILTER_ALL, nullptr, nullptr, FALSE, FALSE, 0,
                            nullptr, &more, &count, &elements),
            S_OK);
  EXPECT_EQ(count, 2u);
  // No properties were asked for, so each element owns only its two strings.
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(elements[i].szName);
    CoTaskMemFree(elements[i].szItemID);
  }
  CoTaskMemFree(elements);
  CoTaskMemFree(cp);
}

TEST_F(ElementBrowseTest, GetPropertiesAnswersEachItemInOrder) {
  CreatePlant();
  // A good item, an unknown name, an empty string, a null and a branch that is not itself a tag.
  // The bad ones must not keep the first from being answered.
  LPWSTR ids[] = {const_cast<LPWSTR>(OLESTR("Plant.Area1.Temp")), const_cast<LPWSTR>(OLESTR("Plant.Nothing")),
                  const_cast<LPWSTR>(OLESTR("")), nullptr, const_cast<LPWSTR>(OLESTR("Plant.Area1"))};
  OPCITEMPROPERTIES* results = nullptr;
  // S_FALSE because some items failed; the results are still handed out and must be freed.
  ASSERT_EQ(browse_->GetProperties(5, ids, TRUE, 0, nullptr, &results), S_FALSE);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results[0].hrErrorID, S_OK);
  const std::vector<OPCITEMPROPERTY> temp = TakeProperties(results[0]);
  ASSERT_EQ(temp.size(), 6u);
  EXPECT_EQ(temp[0].dwPropertyID, OPC_PROPERTY_DATATYPE);
  EXPECT_EQ(temp[1].wReserved, VT_R4);  // the value, in the tag's own type
  // Entry i - 1 belongs to ids[i]: empty and null IDs are invalid, while the unknown name and the
  // bare branch are both unknown items.
  const HRESULT expected[] = {OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, OPC_E_INVALIDITEMID,
                              OPC_E_UNKNOWNITEMID};
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(results[i].hrErrorID, expected[i - 1]) << i;
    EXPECT_EQ(results[i].dwNumProperties, 0u);
    EXPECT_EQ(results[i].pItemProperties, nullptr);
  }
  // The failed results own no arrays, as just checked, and those of the first are already freed,
  // so only the outer block is left.
  CoTaskMemFree(results);

  // The tag was created without a description, so that ID is refused in its entry while the
  // quality succeeds.
  DWORD pids[] = {OPC_PROPERTY_DESCRIPTION, OPC_PROPERTY_QUALITY};
  // The count of 1 uses only the first ID. Its missing property alone turns both the item's result
  // and the call's into S_FALSE.
  ASSERT_EQ(browse_->GetProperties(1, ids, FALSE, 2, pids, &results), S_FALSE);
  EXPECT_EQ(results[0].hrErrorID, S_FALSE);
  const std::vector<OPCITEMPROPERTY> named = TakeProperties(results[0]);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].hrErrorID, OPC_E_INVALID_PID);
  EXPECT_EQ(named[1].hrErrorID, S_OK);
  EXPECT_EQ(named[1].wReserved, VT_EMPTY);
  CoTaskMemFree(results);
}

TEST_F(ElementBrowseTest, GetPropertiesRefusesBadArguments) {
  CreatePlant();
  LPWSTR ids[] = {const_cast<LPWSTR>(OLESTR("Solo")), const_cast<LPWSTR>(OLESTR("Solo"))};
  // Long enough for the property count of the last case, so that case is refused for the product
  // of its two counts, each of which is within bounds alone.
  std::vector<DWORD> many(kMaxCountPerCall, OPC_PROPERTY_VALUE);
  struct Case {
    DWORD items;
    LPWSTR* itemIds;
    DWORD properties;
    DWORD* propertyIds;
  };
  // In the third row the array holds just two IDs, so the count must be refused before the IDs are
  // read.
  const Case cases[] = {
      {0, ids, 0, nullptr},
      {2, nullptr, 0, nullptr},
      {kMaxCountPerCall + 1, ids, 0, nullptr},
      {1, ids, 2, nullptr},
      {2, ids, kMaxCountPerCall, many.data()},  // two million entries in all
  };
  for (const Case& c : cases) {
    // A non-null start value shows that a refused call sets the output to null.
    OPCITEMPROPERTIES* results = reinterpret_cast<OPCITEMPROPERTIES*>(1);
    EXPECT_EQ(browse_->GetProperties(c.items, c.itemIds, FALSE, c.properties, c.propertyIds, &results),
              E_INVALIDARG);
    EXPECT_EQ(results, nullptr);
  }
  // Kept out of the table because with no output address there is nothing to check but the result.
  EXPECT_EQ(browse_->GetProperties(1, ids, FALSE, 0, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace orv::test
