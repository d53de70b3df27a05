#include "core/write_dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/host_fixture.h"
#include "tagdb/release_action.h"

namespace {

using orv::test::HostApiTest;
using orv::test::Ticks;
using orv::test::Value;

// What the host's write callback saw.
struct WriteLog {
  std::vector<DWORD> handles;
  // Holds an entry only for a read that succeeded, so it can be shorter than handles.
  std::vector<LONG> valuesRead;  // ReadTag inside the callback
  bool lockHeld = false;
  bool updateInside = false;  // publish the written value from the callback
};
WriteLog* gLog = nullptr;

void CALLBACK RecordWrite(DWORD handle) {
  gLog->handles.push_back(handle);
  // Or-ed in, so one call made under the lock marks the whole test, even if later calls come
  // without it.
  gLog->lockHeld |= orv::Library().lock.heldByCurrentThread();
  Value read;
  // lVal is taken without looking at the type, so tests that register this callback write I4
  // values.
  if (ReadTag(handle, read.out())) gLog->valuesRead.push_back(read.get().lVal);
  if (gLog->updateInside) UpdateTag(handle, read.get(), 0x00C0);
}

class WriteDispatchTest : public HostApiTest {
 protected:
  void SetUp() override {
    HostApiTest::SetUp();
    gLog = &log_;
  }
  void TearDown() override {
    gLog = nullptr;
    HostApiTest::TearDown();
  }
  // Writes to the tag the item ID names now, as a client item made for it
  // would (a branch or a removed tag names none).
  void Write(const WCHAR* itemId, const Value& value) {
    DWORD handle = orv::kNoTagHandle;
    {
      orv::LockGuard guard(orv::Library().lock);
      if (orv::CProcessTag* tag = orv::Library().addressSpace.lookup(orv::WStringView(itemId)))
        handle = tag->handle;
    }
    orv::DispatchWrite(orv::Library(), handle, value.get());
  }
  void Write(DWORD handle, const Value& value) { orv::DispatchWrite(orv::Library(), handle, value.get()); }

  WriteLog log_;
};

TEST_F(WriteDispatchTest, StoresTheWrittenValueAndLeavesQualityAndTimestamp) {
  const DWORD tag = CreateTagA(OLESTR("Area1.Pump3.Setpoint"), Value::R4(0.0f).arg(), 0x0040, TRUE);
  Value before;
  WORD qualityBefore = 0;
  FILETIME stampBefore{};
  ASSERT_TRUE(ReadTagWithTimeStamp(tag, before.out(), &qualityBefore, &stampBefore));
  Write(OLESTR("Area1.Pump3.Setpoint"), Value::I4(5));  // no callback registered: stored all the same
  Value after;
  WORD quality = 0;
  FILETIME stamp{};
  ASSERT_TRUE(ReadTagWithTimeStamp(tag, after.out(), &quality, &stamp));
  EXPECT_EQ(after.vt(), VT_I4);  // the tag takes the written type
  EXPECT_EQ(after.get().lVal, 5);
  // Both are compared with what was read before the write, so the test does not depend on how the
  // first timestamp is chosen.
  EXPECT_EQ(quality, qualityBefore);
  EXPECT_EQ(Ticks(stamp), Ticks(stampBefore));
}

TEST_F(WriteDispatchTest, TheCallbackRunsWithoutTheLockAndReadsTheWrittenValue) {
  const DWORD tag = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, TRUE);
  EnableNotification(RecordWrite);
  // Written as "a" to a tag created as "A": the lookup ignores case, and the handle checked below
  // shows that the tag was found.
  Write(OLESTR("a"), Value::I4(42));
  ASSERT_EQ(log_.handles.size(), 1u);
  EXPECT_EQ(log_.handles[0], tag);
  EXPECT_EQ(log_.valuesRead, std::vector<LONG>{42});
  EXPECT_FALSE(log_.lockHeld);
}

TEST_F(WriteDispatchTest, TwoWritesOfOneTagCallBackTwiceInOrder) {
  const DWORD tag = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, TRUE);
  EnableNotification(RecordWrite);
  Write(OLESTR("A"), Value::I4(1));
  Write(OLESTR("A"), Value::I4(2));
  EXPECT_EQ(log_.handles, (std::vector<DWORD>{tag, tag}));
  EXPECT_EQ(log_.valuesRead, (std::vector<LONG>{1, 2}));
}

TEST_F(WriteDispatchTest, TheCallbackMayPublishTheValue) {
  // Starts at 0x0040, so the 0x00C0 read at the end can only come from the callback's UpdateTag;
  // the write itself leaves the quality alone.
  const DWORD tag = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x0040, TRUE);
  EnableNotification(RecordWrite);
  log_.updateInside = true;
  Write(OLESTR("A"), Value::I4(9));
  WORD quality = 0;
  Value read;
  ASSERT_TRUE(ReadTagWithTimeStamp(tag, read.out(), &quality, nullptr));
  EXPECT_EQ(read.get().lVal, 9);
  EXPECT_EQ(quality, 0x00C0);  // the update from the callback went through
}

TEST_F(WriteDispatchTest, WritesToRemovedTagsAndBranchesAreDropped) {
  const DWORD tag = CreateTagA(OLESTR("Area1.Pump3.Speed"), Value::I4(0).arg(), 0x00C0, TRUE);
  EnableNotification(RecordWrite);
  ASSERT_TRUE(RemoveTag(tag));
  Write(OLESTR("Area1.Pump3.Speed"), Value::I4(1));
  Write(tag, Value::I4(1));  // the handle an item of the tag kept
  CreateTagA(OLESTR("Area2.Valve"), Value::I4(0).arg(), 0x00C0, TRUE);
  Write(OLESTR("Area2"), Value::I4(1));  // a top-level branch
  Write(OLESTR(""), Value::I4(1));
  EXPECT_TRUE(log_.handles.empty());
}

// The written value replaces one whose Release removes the tag: it is
// released after the lock, before the callback, which is still told of the
// write (the tag is gone by then, so its read fails).
TEST_F(WriteDispatchTest, AReplacedValueIsReleasedWithoutTheLockBeforeTheCallback) {
  orv::test::ReleaseAction object;
  const DWORD tag = CreateTagA(OLESTR("Area1.Holder"), object.asValue(), 0x00C0, TRUE);
  // Gives up the test's own reference, so that the tag's is the last one and replacing the value
  // causes the final release.
  object.Release();
  object.action = [&] { EXPECT_TRUE(RemoveTag(tag)); };
  EnableNotification(RecordWrite);
  Write(OLESTR("Area1.Holder"), Value::I4(3));
  EXPECT_EQ(object.finalReleases, 1);
  EXPECT_FALSE(object.lockHeldAtRelease);
  EXPECT_EQ(log_.handles, std::vector<DWORD>{tag});
  EXPECT_TRUE(log_.valuesRead.empty());
}

}  // namespace
