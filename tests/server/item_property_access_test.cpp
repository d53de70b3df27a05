// The item-property operations against the library's address space: the
// arrays they return, per-property errors, and bad input.
#include "server/item_property_access.h"

#include <gtest/gtest.h>

#include "core/boundary.h"
#include "orvane/opc.h"
#include "server/browse_fixture.h"

namespace orv::test {
namespace {

// Runs the three property calls against Library() on the tags that CreatePlant() makes.
// QueryAvailable, get and lookup wrap one call each: they start the out pointers at junk values,
// check after a failure that these were nulled, and after a success copy the results into
// containers and free the task memory. get leaves its results in values_ and errors_, and lookup
// refills errors_ alone, so a test has to check them before its next call. Null out pointers and
// counts that differ from the real array bypass the wrappers and call the library directly.
constexpr HRESULT kUnknownItemId = OPC_E_UNKNOWNITEMID;
constexpr HRESULT kInvalidPid = OPC_E_INVALID_PID;

// Copies of the arrays, so that a test can compare them after the task memory is freed. The three
// vectors run in parallel: index i is the same property in each. All stay empty when result is a
// failure.
struct Available {
  HRESULT result;
  std::vector<DWORD> ids;
  std::vector<WString> descriptions;
  std::vector<VARTYPE> types;
};

Available QueryAvailable(const WCHAR* itemId) {
  // The count of 99 and the pointers at address 1 are values no failed call may leave behind. Had
  // they started at 0 and null, an implementation that forgot to clear them would go unnoticed.
  DWORD count = 99;
  DWORD* ids = reinterpret_cast<DWORD*>(1);
  WCHAR** texts = reinterpret_cast<WCHAR**>(1);
  VARTYPE* types = reinterpret_cast<VARTYPE*>(1);
  Available got{QueryAvailableItemProperties(Library(), itemId, &count, &ids, &texts, &types), {}, {}, {}};
  // A caller frees nothing after a failure, so the call has to leave a zero count and null
  // pointers. The junk pointers must not reach the loop or the frees below.
  if (FAILED(got.result)) {
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(texts, nullptr);
    EXPECT_EQ(types, nullptr);
    return got;
  }
  for (DWORD i = 0; i < count; ++i) {
    got.ids.push_back(ids[i]);
    // The text is copied before it is freed. Each description is an allocation of its own, apart
    // from the array that points to it, so both the entries and the three arrays have to be freed.
    got.descriptions.emplace_back(texts[i]);
    got.types.push_back(types[i]);
    FreeTaskMemory(texts[i]);
  }
  FreeTaskMemory(ids);
  FreeTaskMemory(texts);
  FreeTaskMemory(types);
  return got;
}

class ItemPropertyAccessTest : public AddressSpaceClientTest {
 protected:
  void SetUp() override {
    AddressSpaceClientTest::SetUp();
    CreatePlant();
  }

  // GetItemProperties: the method result; the values and entries are kept
  // in values_ and errors_.
  HRESULT get(const WCHAR* itemId, std::vector<DWORD> ids) {
    VARIANT* values = reinterpret_cast<VARIANT*>(1);
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    // The count comes from the vector, so an empty list gives a count of 0, and data() may then be
    // null as well.
    const HRESULT hr = GetItemPropertyValues(Library(), itemId, static_cast<DWORD>(ids.size()), ids.data(),
                                             &values, &errors);
    // Cleared before the result is looked at, so that a failed call cannot leave the previous
    // call's values to be checked by mistake.
    values_.clear();
    errors_.clear();
    if (FAILED(hr)) {
      EXPECT_EQ(values, nullptr);
      EXPECT_EQ(errors, nullptr);
      return hr;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      values_.emplace_back();
      // VariantCopy duplicates a string instead of sharing it, so the original still needs its
      // VariantClear. FreeTaskMemory below releases only the array, not the strings its entries
      // own.
      VariantCopy(values_.back().out(), &values[i]);
      VariantClear(&values[i]);
      errors_.push_back(errors[i]);
    }
    FreeTaskMemory(values);
    FreeTaskMemory(errors);
    return hr;
  }

  HRESULT lookup(const WCHAR* itemId, std::vector<DWORD> ids) {
    WCHAR** newIds = reinterpret_cast<WCHAR**>(1);
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    const HRESULT hr = LookupPropertyItemIds(Library(), itemId, static_cast<DWORD>(ids.size()), ids.data(),
                                             &newIds, &errors);
    errors_.clear();
    if (FAILED(hr)) {
      EXPECT_EQ(newIds, nullptr);
      EXPECT_EQ(errors, nullptr);
      return hr;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      // Even a successful lookup gives no item ID, so each entry has to be null. That is why only
      // the two arrays are freed here and no strings.
      EXPECT_EQ(newIds[i], nullptr) << "entry " << i;
      errors_.push_back(errors[i]);
    }
    FreeTaskMemory(newIds);
    FreeTaskMemory(errors);
    return hr;
  }

  // Entry i answers the i-th ID asked for. After a lookup, values_ still holds what the last get
  // put there.
  std::vector<Value> values_;
  std::vector<HRESULT> errors_;
};

TEST_F(ItemPropertyAccessTest, ListsTheSixStandardPropertiesThenTheHostsOwn) {
  const Available plain = QueryAvailable(OLESTR("Plant.Area1.Temp"));
  ASSERT_EQ(plain.result, S_OK);
  EXPECT_EQ(plain.ids, (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));
  // For the standard properties the index is the ID less one, so index 1 is property 2, the item's
  // value. Its type in the next check, VT_R4, is this tag's own type.
  EXPECT_EQ(plain.descriptions[1], OLESTR("Item Value"));
  EXPECT_EQ(plain.types, (std::vector<VARTYPE>{VT_I2, VT_R4, VT_I2, VT_DATE, VT_I4, VT_R4}));

  ASSERT_TRUE(SetTagProperties(level_, 5000, OLESTR("Tank Volume"), Value::Str(OLESTR("m3")).arg()));
  const Available extra = QueryAvailable(OLESTR("plant.area2.level"));  // found ignoring case
  ASSERT_EQ(extra.result, S_OK);
  ASSERT_EQ(extra.ids.size(), 7u);
  EXPECT_EQ(extra.ids[6], 5000u);
  EXPECT_EQ(extra.descriptions[6], OLESTR("Tank Volume"));
  EXPECT_EQ(extra.types[6], VT_BSTR);
  EXPECT_EQ(extra.types[1], VT_I4) << "the value is declared in the tag's type";

  // The tag's current type: a later update in another type changes it.
  ASSERT_TRUE(UpdateTag(level_, Value::Str(OLESTR("full")).arg(), 0x00C0));
  const Available updated = QueryAvailable(OLESTR("Plant.Area2.Level"));
  ASSERT_EQ(updated.result, S_OK);
  EXPECT_EQ(updated.types[1], VT_BSTR);
}

TEST_F(ItemPropertyAccessTest, ReadsValuesWithAnErrorForEachMissingId) {
  // The IDs are out of order with an unknown one between them. Results keep the order of the
  // request, and 99 spoils only its own entry: the call still returns S_OK, and values_[2] is left
  // VT_EMPTY.
  ASSERT_EQ(get(OLESTR("Plant.Area1.Flow"), {2, 6, 99, 1}), S_OK);
  EXPECT_EQ(errors_, (std::vector<HRESULT>{S_OK, S_OK, kInvalidPid, S_OK}));
  EXPECT_EQ(values_[0].vt(), VT_R8);
  EXPECT_EQ(values_[0].get().dblVal, 3.25);
  EXPECT_EQ(values_[1].vt(), VT_R4);
  EXPECT_EQ(values_[1].get().fltVal, 10.0f);
  EXPECT_EQ(values_[2].vt(), VT_EMPTY);
  // Property 1 is the item's data type, carried as a number: iVal holds the code VT_R8, not a
  // reading of the tag.
  EXPECT_EQ(values_[3].get().iVal, VT_R8);

  ASSERT_EQ(get(OLESTR("Plant.Area2.Level"), {1, 5, 0xFFFFFFFF, 0}), S_OK);
  EXPECT_EQ(values_[0].vt(), VT_I2);
  EXPECT_EQ(values_[0].get().iVal, VT_I4);
  EXPECT_EQ(values_[1].get().lVal, 3);
  EXPECT_EQ(errors_, (std::vector<HRESULT>{S_OK, S_OK, kInvalidPid, kInvalidPid}));
}

TEST_F(ItemPropertyAccessTest, ReadsTheHostsPropertiesAndTheirChanges) {
  ASSERT_TRUE(SetTagProperties(temp_, 100, OLESTR("Units"), Value::Str(OLESTR("degC")).arg()));
  ASSERT_EQ(get(OLESTR("Plant.Area1.Temp"), {100}), S_OK);
  EXPECT_EQ(BstrText(values_[0].get()), OLESTR("degC"));
  // Setting ID 100 again replaces its value, and may change its type: the string "degC" becomes
  // the integer 5.
  ASSERT_TRUE(SetTagProperties(temp_, 100, OLESTR("Units"), Value::I4(5).arg()));
  ASSERT_TRUE(UpdateTag(temp_, Value::Str(OLESTR("hot")).arg(), 0x0040));
  ASSERT_EQ(get(OLESTR("Plant.Area1.Temp"), {100, 2, 3, 1}), S_OK);
  EXPECT_EQ(values_[0].get().lVal, 5);
  EXPECT_EQ(BstrText(values_[1].get()), OLESTR("hot"));
  EXPECT_EQ(values_[2].get().iVal, 0x0040);
  EXPECT_EQ(values_[3].get().iVal, VT_BSTR);
}

TEST_F(ItemPropertyAccessTest, LooksUpNoItemIdsOfProperties) {
  ASSERT_TRUE(SetTagProperties(temp_, 5000, OLESTR("Extra"), Value::I4(1).arg()));
  // S_FALSE in an entry means that the property exists but has no item ID, while an ID the tag
  // lacks gets kInvalidPid. Either way the call as a whole returns S_FALSE.
  EXPECT_EQ(lookup(OLESTR("Plant.Area1.Temp"), {1, 2}), S_FALSE);
  EXPECT_EQ(errors_, (std::vector<HRESULT>{S_FALSE, S_FALSE}));
  EXPECT_EQ(lookup(OLESTR("Plant.Area1.Temp"), {5000, 99, 6}), S_FALSE);
  EXPECT_EQ(errors_, (std::vector<HRESULT>{S_FALSE, kInvalidPid, S_FALSE}));
}

// An item ID that names no tag, a branch included, is unknown to all three.
TEST_F(ItemPropertyAccessTest, AnswersUnknownItemsBeforeAllocatingAnything) {
  // One character more than a 16-bit length can count: cut to 16 bits, 65536 would become 0.
  const WString huge(65536, 'x');
  for (const WCHAR* itemId : {OLESTR("Plant.Area1.Nothing"), OLESTR("Plant"), OLESTR(""), huge.c_str()}) {
    EXPECT_EQ(QueryAvailable(itemId).result, kUnknownItemId);
    EXPECT_EQ(get(itemId, {1}), kUnknownItemId);
    EXPECT_EQ(lookup(itemId, {1}), kUnknownItemId);
  }
}

// A count no client can mean, with the one ID the caller really has: refused
// before any ID is read or any result allocated. The limit itself is served.
TEST_F(ItemPropertyAccessTest, RefusesCountsAboveTheLimitPerCall) {
  const WCHAR* tag = OLESTR("Plant.Area1.Temp");
  const DWORD one[] = {1};
  // The first count is just past the limit, the others are extremes. In 32-bit arithmetic
  // 0x80000000 entries of 4 bytes come to 0, so a size computed before the check could look small.
  for (DWORD count : {kMaxCountPerCall + 1, DWORD{0x80000000}, DWORD{0xFFFFFFFF}}) {
    VARIANT* values = reinterpret_cast<VARIANT*>(1);
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(GetItemPropertyValues(Library(), tag, count, one, &values, &errors), E_INVALIDARG) << count;
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(errors, nullptr);
    WCHAR** newIds = reinterpret_cast<WCHAR**>(1);
    errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(LookupPropertyItemIds(Library(), tag, count, one, &newIds, &errors), E_INVALIDARG) << count;
    EXPECT_EQ(newIds, nullptr);
    EXPECT_EQ(errors, nullptr);
  }
  // The same ID may be repeated: each of the kMaxCountPerCall copies of 2 gets an entry of its
  // own.
  EXPECT_EQ(lookup(tag, std::vector<DWORD>(kMaxCountPerCall, 2)), S_FALSE);
  EXPECT_EQ(errors_.size(), kMaxCountPerCall);
}

TEST_F(ItemPropertyAccessTest, RefusesMissingArguments) {
  // A null item ID is a bad argument, unlike an empty one, which is an unknown item.
  EXPECT_EQ(QueryAvailable(nullptr).result, E_INVALIDARG);
  EXPECT_EQ(get(nullptr, {1}), E_INVALIDARG);
  EXPECT_EQ(lookup(nullptr, {1}), E_INVALIDARG);
  // A count of 0.
  EXPECT_EQ(get(OLESTR("Plant.Area1.Temp"), {}), E_INVALIDARG);
  EXPECT_EQ(lookup(OLESTR("Plant.Area1.Temp"), {}), E_INVALIDARG);

  LibraryState& state = Library();
  const WCHAR* tag = OLESTR("Plant.Area1.Temp");
  DWORD count = 5;
  DWORD* ids = nullptr;
  WCHAR** texts = reinterpret_cast<WCHAR**>(1);
  VARTYPE* types = reinterpret_cast<VARTYPE*>(1);
  // One missing out pointer refuses the call, but those that were given are still cleared: count
  // goes from 5 to 0.
  EXPECT_EQ(QueryAvailableItemProperties(state, tag, &count, nullptr, &texts, &types), E_INVALIDARG);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(texts, nullptr);
  EXPECT_EQ(types, nullptr);
  EXPECT_EQ(QueryAvailableItemProperties(state, tag, nullptr, &ids, &texts, &types), E_INVALIDARG);

  const DWORD one[] = {1};
  VARIANT* values = reinterpret_cast<VARIANT*>(1);
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(GetItemPropertyValues(state, tag, 1, nullptr, &values, &errors), E_INVALIDARG);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(GetItemPropertyValues(state, tag, 1, one, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(GetItemPropertyValues(state, tag, 1, one, &values, nullptr), E_INVALIDARG);

  WCHAR** newIds = reinterpret_cast<WCHAR**>(1);
  errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(LookupPropertyItemIds(state, tag, 1, nullptr, &newIds, &errors), E_INVALIDARG);
  EXPECT_EQ(newIds, nullptr);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(LookupPropertyItemIds(state, tag, 1, one, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(LookupPropertyItemIds(state, tag, 1, one, &newIds, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace orv::test
