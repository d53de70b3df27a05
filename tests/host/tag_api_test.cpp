/*
 * Exercises the host-facing tag functions from creation to removal, including updates by handle,
 * by name and in batches, properties, suspension and the name hash. A test typically creates a
 * tag, keeps the DWORD handle it gets back, acts through that handle or the name, then reads the
 * tag to see what was stored. The tests share the global state behind orv::Library(). Where the
 * host functions do not report something, such as access rights or the tag count, a test takes the
 * library lock and looks into the address space itself. Several tests reuse names such as A and
 * some expect an exact tag count, so they depend on starting with no tags.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "host/host_fixture.h"
#include "support/array_values.h"

namespace {

using orv::test::BstrText;
using orv::test::FileTimeOf;
using orv::test::HostApiTest;
using orv::test::Ticks;
using orv::test::Value;
using WString = std::basic_string<WCHAR>;

// Adds a short form of CreateTagA to the host fixture, so that a test spells out only the
// arguments it is about.
class TagApiTest : public HostApiTest {
 protected:
  // Forwards to CreateTagA and returns its result unchecked, so a refused creation comes back as
  // ORVANE_INVALID_HANDLE. The default value is a temporary that lives until the calling
  // expression ends, long enough for arg() to be passed on.
  static DWORD Create(const WCHAR* name, const Value& value = Value::R4(0.0f), WORD quality = 0x00C0,
                      BOOL writable = FALSE) {
    return CreateTagA(name, value.arg(), quality, writable);
  }
};

TEST_F(TagApiTest, CreateUpdateRead) {
  const DWORD handle = Create(OLESTR("Area1.Pump3.Speed"), Value::R4(1.5f), 0x00C0, TRUE);
  ASSERT_NE(handle, ORVANE_INVALID_HANDLE);
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(read.vt(), VT_R4);
  EXPECT_EQ(read.get().fltVal, 1.5f);

  // Type, value and quality all change in one update, so the read below cannot pass on anything
  // left over from creation.
  ASSERT_TRUE(UpdateTag(handle, Value::R8(42.25).arg(), 0x0040));
  WORD quality = 0;
  FILETIME stamp{};
  ASSERT_TRUE(ReadTagWithTimeStamp(handle, read.out(), &quality, &stamp));
  EXPECT_EQ(read.vt(), VT_R8);  // the tag takes the type of the value stored
  EXPECT_EQ(read.get().dblVal, 42.25);
  EXPECT_EQ(quality, 0x0040);
}

TEST_F(TagApiTest, TheStringObjectFormsMatchTheWideStringForms) {
  // Area1.Pump3.Speed is 5 + 1 + 5 + 1 + 5 = 17 code units, so the view stops just before
  // TRAILING.
  const WCHAR text[] = OLESTR("Area1.Pump3.SpeedTRAILING");
  // A view of the first 17 code units: the text need not be terminated there.
  const DWORD handle = CreateTag(OrvaneStringOfLength(text, 17), Value::I4(1).arg(), 0x00C0, FALSE);
  ASSERT_NE(handle, ORVANE_INVALID_HANDLE);
  // The refusal shows that the first call stored exactly the 17-unit name, because only a name
  // already in use makes this otherwise valid call fail.
  EXPECT_EQ(CreateTagA(OLESTR("Area1.Pump3.Speed"), Value::I4(1).arg(), 0x00C0, FALSE),
            ORVANE_INVALID_HANDLE);
  EXPECT_TRUE(UpdateTagByName(OrvaneStringFrom(OLESTR("area1.pump3.speed")), Value::I4(7).arg(), 0x00C0));
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(read.get().lVal, 7);
  // A null text is the empty string, whatever the length says.
  EXPECT_NE(CreateTag(OrvaneStringOfLength(nullptr, 5), Value::I4(1).arg(), 0x00C0, FALSE),
            ORVANE_INVALID_HANDLE);
  // The null text above has already taken the empty name, so this is refused as a duplicate and
  // not because the name is empty.
  EXPECT_EQ(CreateTagA(OLESTR(""), Value::I4(1).arg(), 0x00C0, FALSE), ORVANE_INVALID_HANDLE);
  // A zero inside the view ends the text there.
  const WCHAR embedded[] = {'X', 0, 'Y'};
  // The length covers X, the zero and Y, yet the tag is named X alone, which the update by name
  // below confirms.
  const DWORD x = CreateTag(OrvaneStringOfLength(embedded, 3), Value::I4(1).arg(), 0x00C0, FALSE);
  ASSERT_NE(x, ORVANE_INVALID_HANDLE);
  EXPECT_TRUE(UpdateTagByNameA(OLESTR("X"), Value::I4(2).arg(), 0x00C0));
}

TEST_F(TagApiTest, NullAndEmptyNamesMakeOneEmptyNamedTopLevelTag) {
  const DWORD handle = CreateTagA(nullptr, Value::I4(1).arg(), 0x00C0, FALSE);
  ASSERT_NE(handle, ORVANE_INVALID_HANDLE);
  EXPECT_EQ(CreateTagA(OLESTR(""), Value::I4(1).arg(), 0x00C0, FALSE), ORVANE_INVALID_HANDLE);
  // A null name works for lookup as it does for creation: it finds the one empty-named tag, and
  // the value 3 read below through the handle proves it is the same tag.
  EXPECT_TRUE(UpdateTagByNameA(nullptr, Value::I4(3).arg(), 0x00C0));
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(read.get().lVal, 3);
}

TEST_F(TagApiTest, CreatingTheSameNameTwiceLeavesTheFirstTagAlone) {
  const DWORD first = Create(OLESTR("Tank.Level"), Value::R4(10.0f));
  // A different value is offered so that an overwrite would show: the read must give 10, not 99.
  EXPECT_EQ(Create(OLESTR("Tank.Level"), Value::R4(99.0f)), ORVANE_INVALID_HANDLE);
  Value read;
  ASSERT_TRUE(ReadTag(first, read.out()));
  EXPECT_EQ(read.get().fltVal, 10.0f);
}

TEST_F(TagApiTest, ValuesAreDeepCopiesBothWays) {
  Value text = Value::Str(OLESTR("open"));
  const DWORD handle = Create(OLESTR("Valve.State"), text);
  text.get().bstrVal[0] = 'X';  // the caller's string changes; the tag's does not
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(BstrText(read.get()), WString(OLESTR("open")));
  // Equal text in a different buffer: the reader gets its own string, so writing Y into it below
  // must not show up in the next read.
  EXPECT_NE(read.get().bstrVal, text.get().bstrVal);
  read.get().bstrVal[0] = 'Y';
  Value again;
  ASSERT_TRUE(ReadTag(handle, again.out()));
  EXPECT_EQ(BstrText(again.get()), WString(OLESTR("open")));
}

TEST_F(TagApiTest, ReadTagReleasesTheCallersOldValue) {
  const DWORD handle = Create(OLESTR("A"), Value::I4(5));
  Value read = Value::Str(OLESTR("previous contents"));  // freed by ReadTag (the leak checker would see it)
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(read.vt(), VT_I4);
}

TEST_F(TagApiTest, AStringUpdateOnANumericTagChangesItsType) {
  // Starts as VT_R4 so that the string update has to replace the type, not just the contents.
  const DWORD handle = Create(OLESTR("Mode"), Value::R4(0.0f));
  ASSERT_TRUE(UpdateTag(handle, Value::Str(OLESTR("Auto")).arg(), 0x00C0));
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(BstrText(read.get()), WString(OLESTR("Auto")));
}

TEST_F(TagApiTest, ReadWithNullQualityAndTimestampReturnsTheValue) {
  const DWORD handle = Create(OLESTR("A"), Value::I2(12));
  Value read;
  ASSERT_TRUE(ReadTagWithTimeStamp(handle, read.out(), nullptr, nullptr));
  EXPECT_EQ(read.get().iVal, 12);
  // The value pointer is the one output that is required. Quality and timestamp may be null, but a
  // null value makes both read functions fail.
  EXPECT_FALSE(ReadTag(handle, nullptr));
  EXPECT_FALSE(ReadTagWithTimeStamp(handle, nullptr, nullptr, nullptr));
}

TEST_F(TagApiTest, TimestampsAreStoredExactlyOrTakenFromTheClock) {
  const DWORD handle = Create(OLESTR("A"));
  // A tick count with varied digits in both 32-bit halves, so a swapped or truncated half would
  // fail the comparison.
  const FILETIME given = FileTimeOf(0x01D9A1B2C3D4E5F6ull);
  ASSERT_TRUE(UpdateTagWithTimeStamp(handle, Value::I4(1).arg(), 0x00C0, given));
  Value read;
  FILETIME stamp{};
  ASSERT_TRUE(ReadTagWithTimeStamp(handle, read.out(), nullptr, &stamp));
  EXPECT_EQ(Ticks(stamp), Ticks(given));

  // Read with the clock the library stamps with (the system time at the tick).
  FILETIME before{}, after{};
  // The stamp is bracketed by two clock readings. Both bounds are inclusive because the clock may
  // not advance between the calls.
  before = orv::CurrentFileTime();
  ASSERT_TRUE(UpdateTag(handle, Value::I4(2).arg(), 0x00C0));
  after = orv::CurrentFileTime();
  ASSERT_TRUE(ReadTagWithTimeStamp(handle, read.out(), nullptr, &stamp));
  EXPECT_GE(Ticks(stamp), Ticks(before));
  EXPECT_LE(Ticks(stamp), Ticks(after));
}

TEST_F(TagApiTest, CreateTagTakesTheCurrentTimeAndAccessRights) {
  // Read with the clock the library stamps with (the system time at the tick).
  FILETIME before{}, after{};
  before = orv::CurrentFileTime();
  const DWORD readOnly = Create(OLESTR("R"), Value::I4(1), 0x00C0, FALSE);
  const DWORD writable = Create(OLESTR("W"), Value::I4(1), 0x00C0, 7);  // any non-zero is TRUE
  after = orv::CurrentFileTime();
  orv::LibraryState& state = orv::Library();
  // Held to the end of the test, because the tags found by resolve belong to the shared library
  // state and are read directly.
  orv::LockGuard guard(state.lock);
  EXPECT_EQ(state.addressSpace.resolve(readOnly)->accessRights, 1u);
  // The flag passed was 7 and the stored rights are 3, so the argument is tested for non-zero and
  // not stored as given.
  EXPECT_EQ(state.addressSpace.resolve(writable)->accessRights, 3u);
  const uint64_t stamp = Ticks(state.addressSpace.resolve(readOnly)->timestamp);
  EXPECT_GE(stamp, Ticks(before));
  EXPECT_LE(stamp, Ticks(after));
}

TEST_F(TagApiTest, UpdateByNameFindsTopLevelBranchesAndFailsForUnknownNames) {
  // One dotted name builds the branches Area1 and Area1.Pump3 above the tag, and the updates below
  // aim at those.
  Create(OLESTR("Area1.Pump3.Speed"));
  EXPECT_FALSE(UpdateTagByNameA(OLESTR("Area1.Pump3.Flow"), Value::I4(1).arg(), 0x00C0));
  // A branch below the top level is not found by its full name, unlike the top-level one updated
  // below.
  EXPECT_FALSE(UpdateTagByNameA(OLESTR("Area1.Pump3"), Value::I4(1).arg(), 0x00C0));
  // A top-level branch is found by its one component and takes the update.
  EXPECT_TRUE(UpdateTagByNameA(OLESTR("AREA1"), Value::I4(1).arg(), 0x00C0));
}

TEST_F(TagApiTest, SuspendedTagsStillTakeUpdates) {
  const DWORD handle = Create(OLESTR("A"), Value::I4(1));
  ASSERT_TRUE(SuspendTagUpdates(handle, TRUE));
  {
    // The inner scope releases the lock before the host functions are called again.
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(orv::Library().addressSpace.resolve(handle)->enabled, 0);
  }
  ASSERT_TRUE(UpdateTag(handle, Value::I4(2).arg(), 0x00C0));
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  // The new value arrives although enabled is 0: suspension changes the flag but does not block a
  // direct update.
  EXPECT_EQ(read.get().lVal, 2);
  ASSERT_TRUE(SuspendTagUpdates(handle, FALSE));
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(orv::Library().addressSpace.resolve(handle)->enabled, 1);
}

TEST_F(TagApiTest, PropertiesFromSevenUp) {
  const DWORD handle = Create(OLESTR("A"));
  // Ids 0 to 6 are refused whatever the description and value, and 7 is the first one accepted.
  for (DWORD id = 0; id <= 6; ++id) {
    EXPECT_FALSE(SetTagProperties(handle, id, OLESTR("standard"), Value::I4(1).arg())) << id;
  }
  EXPECT_TRUE(SetTagProperties(handle, 7, OLESTR("first"), Value::I4(1).arg()));
  EXPECT_TRUE(SetTagProperties(handle, 100, OLESTR("units"), Value::Str(OLESTR("rpm")).arg()));
  // Setting id 100 a second time replaces the entry, so the list below has two entries and not
  // three. The null description also replaces the old one, leaving it empty instead of keeping
  // "units".
  EXPECT_TRUE(SetTagProperties(handle, 100, nullptr, Value::Str(OLESTR("1/min")).arg()));
  orv::LockGuard guard(orv::Library().lock);
  const orv::CProcessTag* tag = orv::Library().addressSpace.resolve(handle);
  ASSERT_EQ(tag->properties().size(), 2u);
  EXPECT_EQ(tag->properties()[1]->id, 100u);
  EXPECT_TRUE(tag->properties()[1]->description.empty());
  EXPECT_EQ(BstrText(tag->properties()[1]->value), WString(OLESTR("1/min")));
}

TEST_F(TagApiTest, ValuesThatReferToTheCallersMemoryAreRefused) {
  LONG borrowed = 3;
  VARIANT byRef;
  VariantInit(&byRef);
  // VT_BYREF makes the VARIANT point at the local variable instead of holding the number, so a tag
  // that kept it would depend on memory owned by the caller.
  byRef.vt = VT_I4 | VT_BYREF;
  byRef.plVal = &borrowed;
  EXPECT_EQ(CreateTagA(OLESTR("A"), byRef, 0x00C0, FALSE), ORVANE_INVALID_HANDLE);
  // The same name works now, so the refused creation above did not leave a tag behind that
  // occupies it.
  const DWORD handle = Create(OLESTR("A"), Value::I4(1));
  EXPECT_FALSE(UpdateTag(handle, byRef, 0x00C0));
  EXPECT_FALSE(UpdateTagWithTimeStamp(handle, byRef, 0x00C0, FileTimeOf(1)));
  EXPECT_FALSE(UpdateTagByNameA(OLESTR("A"), byRef, 0x00C0));
  EXPECT_FALSE(SetTagProperties(handle, 7, OLESTR("p"), byRef));
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(read.vt(), VT_I4);
  EXPECT_EQ(read.get().lVal, 1);
}

// Values the library cannot keep safely are refused by every function that
// stores one, at any depth, and the tag keeps its value: a reference inside
// an array, an array whose descriptor has elements but no data, and arrays
// nested far beyond the limit (whose copy would otherwise exhaust the stack).
TEST_F(TagApiTest, ValuesThatCannotBeKeptAreRefusedByEveryStore) {
  orv::test::ArrayGraph graph;
  LONG borrowed = 3;
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_I4 | VT_BYREF;
  reference.plVal = &borrowed;
  SAFEARRAY* withReference = graph.vector(VT_VARIANT, 2);
  // The reference goes into the second element, so looking at the first element alone would not
  // find it.
  orv::test::ArrayGraph::at(withReference, 1) = reference;
  // Describes four LONG elements but has a null data pointer, so copying by the descriptor's count
  // would read from null.
  orv::test::HostBuiltArray noData(FADF_STATIC, sizeof(LONG), nullptr, 4);
  // The empty VARIANT at the bottom of the nested chain. It is harmless by itself, so only the
  // depth can cause the refusal.
  VARIANT leaf;
  VariantInit(&leaf);
  const struct {
    const char* label;
    VARIANT value;
  } values[] = {
      {"a reference inside an array", orv::test::ArrayVariant(VT_VARIANT, withReference)},
      {"elements without data", orv::test::ArrayVariant(VT_I4, noData.get())},
      {"arrays nested 100,000 deep", orv::test::ArrayVariant(VT_VARIANT, graph.chain(100000, leaf))},
  };
  const DWORD handle = Create(OLESTR("Unit.A"), Value::I4(1));
  // Each entry adapts one storing function to the same shape, where TRUE means the value was
  // stored. That lets one loop try every value against every function: 3 values times 6 functions,
  // 18 refusals.
  const std::pair<const char*, std::function<BOOL(const VARIANT&)>> stores[] = {
      {"CreateTagA",
       [](const VARIANT& v) {
         // Uses Unit.B, a name not in use, so the refusal can only come from the value. The
         // invalid handle is turned into FALSE to match the other entries.
         return CreateTagA(OLESTR("Unit.B"), v, 0x00C0, FALSE) != ORVANE_INVALID_HANDLE;
       }},
      {"UpdateTag", [&](const VARIANT& v) { return UpdateTag(handle, v, 0x00C0); }},
      {"UpdateTagWithTimeStamp",
       [&](const VARIANT& v) { return UpdateTagWithTimeStamp(handle, v, 0x00C0, FileTimeOf(1)); }},
      {"UpdateTagByNameA", [](const VARIANT& v) { return UpdateTagByNameA(OLESTR("Unit.A"), v, 0x00C0); }},
      {"UpdateTagToList",
       [&](const VARIANT& v) {
         // The result comes from UpdateTagToList, and the batch is closed even when the value is
         // refused, so that no open batch carries over to the next call.
         StartUpdateTags();
         const BOOL stored = UpdateTagToList(handle, v, 0x00C0);
         EndUpdateTags();
         return stored;
       }},
      {"SetTagProperties", [&](const VARIANT& v) { return SetTagProperties(handle, 7, OLESTR("p"), v); }},
  };
  for (const auto& value : values) {
    for (const auto& [name, store] : stores) EXPECT_FALSE(store(value.value)) << name << ", " << value.label;
  }
  Value read;
  ASSERT_TRUE(ReadTag(handle, read.out()));
  EXPECT_EQ(read.vt(), VT_I4);
  EXPECT_EQ(read.get().lVal, 1);
  orv::LockGuard guard(orv::Library().lock);
  // One tag means none of the refused creations left a Unit.B behind.
  EXPECT_EQ(orv::Library().addressSpace.tagCount(), 1u);
  EXPECT_TRUE(orv::Library().addressSpace.resolve(handle)->properties().empty());
}

// A tag's children go with it at every depth: A.B below the top-level A as
// P.Q.R below P.Q, where P.Q.R sits beside the tag in the tree.
TEST_F(TagApiTest, RemovedTagsAndTheirChildrenAreGone) {
  struct Case {
    const WCHAR* parent;
    const WCHAR* child;
    const WCHAR* childInOtherCase;
  };
  const Case cases[] = {
      {OLESTR("A"), OLESTR("A.B"), OLESTR("a.b")},
      {OLESTR("P.Q"), OLESTR("P.Q.R"), OLESTR("p.q.r")},
      {OLESTR("X.Y.Z"), OLESTR("X.Y.Z.W"), OLESTR("x.Y.z.w")},
  };
  // Each row runs the same steps with the parent one level deeper than in the row before.
  for (size_t row = 0; row < std::size(cases); ++row) {
    SCOPED_TRACE(::testing::Message() << "row " << row);
    const Case& c = cases[row];
    const WCHAR* const parentName = c.parent;
    const WCHAR* const childName = c.child;
    const DWORD a = Create(parentName, Value::I4(1));
    const DWORD ab = Create(childName, Value::I4(2));
    // Only the parent is removed. The child's handle and name must both stop working as a result.
    ASSERT_TRUE(RemoveTag(a));
    Value read;
    EXPECT_FALSE(ReadTag(ab, read.out()));
    EXPECT_FALSE(UpdateTag(ab, Value::I4(3).arg(), 0x00C0));
    EXPECT_FALSE(UpdateTagByNameA(childName, Value::I4(3).arg(), 0x00C0));
    EXPECT_FALSE(RemoveTag(ab));
    // The names are free again.
    const DWORD again = Create(childName, Value::I4(4));
    ASSERT_NE(again, ORVANE_INVALID_HANDLE);
    // A new tag under the old name gets a different handle, so a host still holding the old one
    // cannot reach the new tag by mistake.
    EXPECT_NE(again, ab);
    // Looks the name up in another letter case, so the recreated child must be found without
    // regard to case.
    EXPECT_TRUE(UpdateTagByNameA(c.childInOtherCase, Value::I4(5).arg(), 0x00C0));
    ASSERT_TRUE(ReadTag(again, read.out()));
    EXPECT_EQ(read.get().lVal, 5);
    orv::LockGuard guard(orv::Library().lock);
    // Empties the address space so that the next row starts without the child recreated here.
    orv::Library().addressSpace.clear();
  }
}

// Every function that takes a handle refuses the ones that name no tag, and
// changes nothing: 0, all ones, a removed tag's and values never issued.
TEST_F(TagApiTest, EveryHandleFunctionRefusesHandlesThatNameNoTag) {
  const DWORD live = Create(OLESTR("Live"), Value::I4(10));
  const DWORD removed = Create(OLESTR("Removed"), Value::I4(20));
  ASSERT_TRUE(RemoveTag(removed));
  // Two of these are near misses of the live handle: one step above it, and the same value with
  // the top bit flipped. A lookup that ignored part of the handle would wrongly reach the live tag
  // through them.
  const DWORD bad[] = {0u, 0xFFFFFFFFu, removed, live + 1, live ^ 0x80000000u, 0x00FFFFFEu};

  // Wraps each function as a call that takes only the handle. The other arguments are valid, so a
  // FALSE result can only come from the handle.
  const std::pair<const char*, std::function<BOOL(DWORD)>> calls[] = {
      {"UpdateTag", [](DWORD h) { return UpdateTag(h, Value::I4(1).arg(), 0x00C0); }},
      {"UpdateTagWithTimeStamp",
       [](DWORD h) { return UpdateTagWithTimeStamp(h, Value::I4(1).arg(), 0x00C0, FileTimeOf(5)); }},
      {"ReadTag",
       [](DWORD h) {
         Value v;
         return ReadTag(h, v.out());
       }},
      {"ReadTagWithTimeStamp",
       [](DWORD h) {
         Value v;
         WORD q;
         FILETIME t;
         return ReadTagWithTimeStamp(h, v.out(), &q, &t);
       }},
      {"RemoveTag", [](DWORD h) { return RemoveTag(h); }},
      {"SetTagProperties", [](DWORD h) { return SetTagProperties(h, 100, OLESTR("p"), Value::I4(1).arg()); }},
      {"SuspendTagUpdates", [](DWORD h) { return SuspendTagUpdates(h, TRUE); }},
      {"UpdateTagToList",
       [](DWORD h) {
         // The batch is opened and closed around the one call, so UpdateTagToList is refused for
         // its handle and not for lack of an open batch.
         StartUpdateTags();
         const BOOL result = UpdateTagToList(h, Value::I4(1).arg(), 0x00C0);
         EndUpdateTags();
         return result;
       }},
  };
  for (const auto& [name, call] : calls) {
    for (DWORD handle : bad) EXPECT_FALSE(call(handle)) << name << " with handle 0x" << std::hex << handle;
  }
  Value read;
  WORD quality = 0;
  // Value 10 and quality 0x00C0 are what creation stored. The calls above tried to write 1, so a
  // stray write would show here.
  ASSERT_TRUE(ReadTagWithTimeStamp(live, read.out(), &quality, nullptr));
  EXPECT_EQ(read.get().lVal, 10);
  EXPECT_EQ(quality, 0x00C0);
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(orv::Library().addressSpace.tagCount(), 1u);
  EXPECT_TRUE(orv::Library().addressSpace.resolve(live)->properties().empty());
  // Still 1, although SuspendTagUpdates was called with TRUE for every bad handle.
  EXPECT_EQ(orv::Library().addressSpace.resolve(live)->enabled, 1);
}

TEST_F(TagApiTest, HashingSizesAndBehaviour) {
  // The result is the table size in force. Below 6 it is 0, and otherwise the request is rounded
  // up to a prime: 6 gives 7, 7 stays 7, 8 gives 11 and 25 gives 29.
  EXPECT_EQ(SetHashing(5), 0u);
  EXPECT_EQ(SetHashing(6), 7u);
  EXPECT_EQ(SetHashing(7), 7u);
  EXPECT_EQ(SetHashing(8), 11u);
  EXPECT_EQ(SetHashing(25), 29u);
  // Created while the size is 29. The next call moves to 1009, so names already present have to
  // carry over to the new table.
  const DWORD speed = Create(OLESTR("Area1.Pump3.Speed"));
  EXPECT_EQ(SetHashing(1000), 1009u);
  // The tag made before the table exists is known to it: letter case aside,
  // the name is taken.
  EXPECT_EQ(Create(OLESTR("AREA1.PUMP3.SPEED")), ORVANE_INVALID_HANDLE);
  EXPECT_EQ(SetHashing(0xFFFFFFFF), 1009u);  // impossible: the table in force stays
  // Removal must also take the name out of the hash, or the creation that follows would be refused
  // as a duplicate.
  EXPECT_TRUE(RemoveTag(speed));
  EXPECT_NE(Create(OLESTR("Area1.Pump3.Speed")), ORVANE_INVALID_HANDLE);
  EXPECT_EQ(SetHashing(0), 0u);
}

TEST_F(TagApiTest, RevisionIs0x0507) {
  EXPECT_EQ(OrvaneRevision(), 0x0507);
  // The same number in decimal: 5 * 256 + 7 = 1287.
  EXPECT_EQ(OrvaneRevision(), 1287);
}

// Host threads that create, update, read, batch, remove and re-size the name
// hash at once: every call is serialised on the global lock, so each thread
// sees its own tags exactly as it left them, whatever the others do.
class TagApiThreaded : public HostApiTest {};

TEST_F(TagApiThreaded, MixedHostCallsFromSeveralThreadsKeepEveryTagIntact) {
  // Four threads with 150 rounds each, and three tags created and removed per round, so the tree
  // keeps growing and shrinking while other threads use it.
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  // The workers only count failures in this atomic, and the main thread checks the total once they
  // have finished.
  std::atomic<int> failures{0};
  std::thread threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable changes. The counter is
    // captured by reference and outlives the threads, since they are joined before it goes out of
    // scope.
    threads[t] = std::thread([t, &failures] {
      auto fail = [&failures](bool bad) {
        if (bad) ++failures;
      };
      for (int round = 0; round < kRounds; ++round) {
        // Each thread has its own top-level branch, so names never clash between threads. Thread 2
        // in round 9 uses Area2.Unit2, as 9 % 7 = 2, with the tags S0 to S2 below it.
        WString unit = OLESTR("Area");
        unit.push_back(static_cast<WCHAR>('0' + t));
        unit += OLESTR(".Unit");
        // The unit number repeats every seven rounds, so a thread creates names again that it
        // removed earlier.
        for (char c : std::to_string(round % 7)) unit.push_back(static_cast<WCHAR>(c));
        DWORD handles[3];
        for (int s = 0; s < 3; ++s) {
          const WString name = unit + OLESTR(".S") + static_cast<WCHAR>('0' + s);
          handles[s] = CreateTagA(name.c_str(), Value::I4(round).arg(), 0x00C0, FALSE);
          fail(handles[s] == ORVANE_INVALID_HANDLE);
        }
        fail(!StartUpdateTags());
        for (DWORD h : handles) fail(!UpdateTagToList(h, Value::I4(round + 1).arg(), 0x00C0));
        fail(!EndUpdateTags());
        // Must come after the batch has ended, so that it overwrites the batched value of S1. In
        // round 3 the batch writes 4 to all three tags, then S1 becomes -3 with quality 0x0040
        // while S2 keeps 4. The lower-case s1 also exercises the case-insensitive lookup.
        fail(!UpdateTagByNameA((unit + OLESTR(".s1")).c_str(), Value::I4(-round).arg(), 0x0040));
        Value read;
        WORD quality = 0;
        fail(!ReadTagWithTimeStamp(handles[1], read.out(), &quality, nullptr));
        fail(read.get().lVal != -round || quality != 0x0040);
        fail(!ReadTag(handles[2], read.out()) || read.get().lVal != round + 1);
        // Only thread 0 changes the table, every tenth round: to 7 in rounds 0, 20, 40 and so on,
        // to 1009 in rounds 10, 30, 50 and so on. Its own three tags exist at that moment, so
        // their names must survive the change.
        if (t == 0 && round % 10 == 0) SetHashing(round % 20 == 0 ? 7 : 1009);
        for (DWORD h : handles) fail(!RemoveTag(h));
        // Removed handles must stay dead even if another thread has created tags in the meantime.
        for (DWORD h : handles) fail(UpdateTag(h, Value::I4(0).arg(), 0x00C0) != FALSE);
      }
    });
  }
  // All threads must have ended before the counter and the tree are checked, as the totals below
  // hold only once every round has removed its tags.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(orv::Library().addressSpace.tagCount(), 0u);
  EXPECT_TRUE(orv::Library().addressSpace.root().children().empty());  // every branch pruned
}

}  // namespace
