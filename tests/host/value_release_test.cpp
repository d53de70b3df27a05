// Values that run the host's code when they are released. A VT_UNKNOWN value
// (alone or inside an array) whose last Release calls back into the library,
// here to remove the very tag that held it: every function that replaces,
// clears or destroys a stored value lets go of it only after the library has
// finished with the record and released its lock, so the call back finds a
// consistent library and nothing touches freed memory (AddressSanitizer
// watches the records).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/host_fixture.h"
#include "support/array_values.h"
#include "tagdb/release_action.h"

namespace {

using orv::test::ArrayVariant;
using orv::test::HostApiTest;
using orv::test::ReleaseAction;
using orv::test::Value;

// A value holding the object: itself, or the only element of an array of
// VT_UNKNOWN (made with the array's own reference on it).
struct Holder {
  const char* label;
  bool inArray;
};

VARIANT HolderValue(const Holder& holder, ReleaseAction& object, SAFEARRAY** array) {
  if (!holder.inArray) return object.asValue();
  *array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG index = 0;
  SafeArrayPutElement(*array, &index, static_cast<IUnknown*>(&object));
  return ArrayVariant(VT_UNKNOWN, *array);
}

// One way a stored value is let go of, with the library call that does it.
// `tag` holds the object's value when the call is made; `other` is a second
// tag. The call's result is checked by the case.
struct ReleaseCase {
  const char* label;
  std::function<BOOL(DWORD tag, DWORD other)> release;
  bool removesTheTag;  // the call itself removes the tag, before the release
};

const ReleaseCase kReleaseCases[] = {
    {"UpdateTag replaces it", [](DWORD tag, DWORD) { return UpdateTag(tag, Value::I4(1).arg(), 0x00C0); },
     false},
    {"UpdateTagWithTimeStamp replaces it",
     [](DWORD tag, DWORD) {
       FILETIME stamp{};
       return UpdateTagWithTimeStamp(tag, Value::I4(1).arg(), 0x00C0, stamp);
     },
     false},
    {"UpdateTagByName replaces it",
     [](DWORD, DWORD) { return UpdateTagByNameA(OLESTR("Unit.Holder"), Value::I4(1).arg(), 0x00C0); }, false},
    {"UpdateTagToList replaces it, inside a batch",
     [](DWORD tag, DWORD) {
       if (!StartUpdateTags()) return FALSE;
       const BOOL updated = UpdateTagToList(tag, Value::I4(1).arg(), 0x00C0);
       return EndUpdateTags() && updated ? TRUE : FALSE;
     },
     false},
    {"RemoveTag destroys it", [](DWORD tag, DWORD) { return RemoveTag(tag); }, true},
};

class ValueReleaseTest : public HostApiTest {};

// The object's Release removes the tag that held it, and also the other tag,
// so that both the record and the tree around it change under the call.
TEST_F(ValueReleaseTest, AReleaseThatRemovesTheTagRunsAfterTheLibraryIsDoneWithIt) {
  const Holder holders[] = {{"the value itself", false}, {"inside an array", true}};
  for (const ReleaseCase& c : kReleaseCases) {
    for (const Holder& holder : holders) {
      SCOPED_TRACE(std::string(c.label) + ", " + holder.label);
      ReleaseAction object;
      SAFEARRAY* array = nullptr;
      const VARIANT value = HolderValue(holder, object, &array);
      const DWORD tag = CreateTagA(OLESTR("Unit.Holder"), value, 0x00C0, FALSE);
      const DWORD other = CreateTagA(OLESTR("Unit.Other"), Value::I4(0).arg(), 0x00C0, FALSE);
      ASSERT_NE(tag, ORVANE_INVALID_HANDLE);
      if (array != nullptr) SafeArrayDestroy(array);
      object.Release();  // the tag's copy holds the last reference now
      BOOL removedInRelease = TRUE;
      object.action = [&] { removedInRelease = RemoveTag(other) && RemoveTag(tag); };

      EXPECT_TRUE(c.release(tag, other));
      EXPECT_EQ(object.finalReleases, 1);
      EXPECT_FALSE(object.lockHeldAtRelease);
      // Where the call removed the tag itself, only the other one is left to remove.
      EXPECT_EQ(removedInRelease != FALSE, !c.removesTheTag);
      Value read;
      EXPECT_FALSE(ReadTag(other, read.out()));
      orv::LockGuard guard(orv::Library().lock);
      EXPECT_EQ(orv::Library().addressSpace.tagCount(), 0u);
      EXPECT_TRUE(orv::Library().addressSpace.root().children().empty());
    }
  }
}

// A batch holds the lock from its start to its end, so the values its
// updates replace are kept until EndUpdateTags has offered the records to the
// clients and released the lock; then they are released, in update order.
TEST_F(ValueReleaseTest, ABatchReleasesTheValuesItReplacedAfterItsEnd) {
  ReleaseAction first, second;
  const DWORD a = CreateTagA(OLESTR("Unit.A"), first.asValue(), 0x00C0, FALSE);
  const DWORD b = CreateTagA(OLESTR("Unit.B"), Value::I4(0).arg(), 0x00C0, FALSE);
  first.Release();
  std::string order;
  first.action = [&] {
    order += "first ";
    EXPECT_TRUE(RemoveTag(a));
  };
  second.action = [&] { order += "second"; };
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(a, Value::I4(1).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(b, second.asValue(), 0x00C0));
  second.Release();
  ASSERT_TRUE(UpdateTagToList(b, Value::I4(2).arg(), 0x00C0));  // replaces the second object
  EXPECT_EQ(first.finalReleases + second.finalReleases, 0);     // kept while the batch runs
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_EQ(order, "first second");
  EXPECT_FALSE(first.lockHeldAtRelease);
  EXPECT_FALSE(second.lockHeldAtRelease);
  Value read;
  EXPECT_FALSE(ReadTag(a, read.out()));
  ASSERT_TRUE(ReadTag(b, read.out()));
  EXPECT_EQ(read.get().lVal, 2);
}

// The host's out-value holds the object when it reads the tag: its old
// content is released once the copy is made and the lock released, and the
// read still reports the tag's value, quality and timestamp.
TEST_F(ValueReleaseTest, ReadTagReleasesTheCallersOldValueAfterTheRead) {
  const FILETIME stamp{0x89ABCDEF, 0x01D00000};
  const DWORD tag = CreateTagA(OLESTR("Unit.Read"), Value::R8(2.5).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(UpdateTagWithTimeStamp(tag, Value::R8(4.5).arg(), 0x0040, stamp));
  ReleaseAction object;
  object.action = [&] { RemoveTag(tag); };
  VARIANT out = object.asValue();  // the host's only reference, in its out-value
  WORD quality = 0;
  FILETIME read{};
  ASSERT_TRUE(ReadTagWithTimeStamp(tag, &out, &quality, &read));
  EXPECT_EQ(object.finalReleases, 1);
  EXPECT_FALSE(object.lockHeldAtRelease);
  EXPECT_EQ(out.vt, VT_R8);
  EXPECT_EQ(out.dblVal, 4.5);
  EXPECT_EQ(quality, 0x0040);
  EXPECT_EQ(read.dwLowDateTime, stamp.dwLowDateTime);
  EXPECT_EQ(read.dwHighDateTime, stamp.dwHighDateTime);
  Value again;
  EXPECT_FALSE(ReadTag(tag, again.out()));  // removed by the release
}

// A property value is released after SetTagProperties has replaced it.
TEST_F(ValueReleaseTest, APropertyIsReleasedAfterItWasReplaced) {
  const DWORD tag = CreateTagA(OLESTR("Unit.Props"), Value::I4(1).arg(), 0x00C0, FALSE);
  ReleaseAction object;
  ASSERT_TRUE(SetTagProperties(tag, 100, OLESTR("object"), object.asValue()));
  object.Release();
  object.action = [&] { RemoveTag(tag); };
  EXPECT_TRUE(SetTagProperties(tag, 100, OLESTR("number"), Value::I4(2).arg()));
  EXPECT_EQ(object.finalReleases, 1);
  EXPECT_FALSE(object.lockHeldAtRelease);
  Value read;
  EXPECT_FALSE(ReadTag(tag, read.out()));
}

}  // namespace
