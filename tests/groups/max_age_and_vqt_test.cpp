// The one per-item read and write of item_io with the max-age rule and the
// written quality and timestamp: a read takes the cache while it is young
// enough and the host's current value (the tag) otherwise; a write that
// carries quality or timestamp stores them only where the host allows it.
#include <gtest/gtest.h>

#include <cstdint>

#include "groups/group_fixture.h"
#include "groups/item_io.h"

namespace orv::test {
namespace {

// Splits a 64-bit count of 100 ns ticks into the two halves of a FILETIME: the cast keeps the low
// 32 bits, the shift yields the high ones. 0x01D0000000000000 becomes high 0x01D00000, low 0.
// Ticks() is the inverse.
FILETIME TicksToFileTime(uint64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// The high half is widened to 64 bits before the shift; shifting a 32-bit DWORD by 32 would be
// undefined. A single number also lets the tests subtract ages and compare two times with one
// EXPECT_EQ.
uint64_t Ticks(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

constexpr uint64_t kTicksPerMs = 10000;

TEST(CacheAgeTest, TheCacheServesWhileItIsNoOlderThanTheMaxAge) {
  // A fixed instant instead of the clock, so that each age is exact to the tick. It is far larger
  // than the oldest age below (a hundred days, 8.64e13 ticks), so the subtraction cannot wrap
  // below zero.
  const uint64_t now = 0x01D0000000000000ull;
  struct Case {
    DWORD maxAge;
    uint64_t ageMs;
    bool cache;
  };
  // The limit is inclusive: at a max age of 1000 an age of 1000 ms still takes the cache, 1001
  // does not. The last row is one millisecond over its limit, with an age that would turn negative
  // in a signed 32-bit comparison.
  const Case cases[] = {
      {kMaxAgeCache, 0, true},
      {kMaxAgeCache, 100ull * 24 * 3600 * 1000, true},  // a hundred days old
      {kMaxAgeHost, 0, false},                          // even a value of this instant
      {1000, 999, true},
      {1000, 1000, true},
      {1000, 1001, false},
      // Beyond what 32-bit tick arithmetic holds (429,496 ms and more).
      {500000, 499999, true},
      {500000, 500001, false},
      {0xFFFFFFFEu, 0xFFFFFFFDull, true},
      {0x7FFFFFFF, 0x80000000ull, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max age " << c.maxAge << ", age " << c.ageMs);
    EXPECT_EQ(
        CacheIsYoungEnough(c.maxAge, TicksToFileTime(now - c.ageMs * kTicksPerMs), TicksToFileTime(now)),
        c.cache);
  }
  // A timestamp ahead of now (the host's own clock) is young.
  EXPECT_TRUE(CacheIsYoungEnough(1, TicksToFileTime(now + kTicksPerMs * 5000), TicksToFileTime(now)));
}

// Two groups follow one tag. A write through the second stores the tag, not
// the first group's item, so the first group's cache and the host's current
// value differ, and a read shows which it took.
class MaxAgeReadTest : public GroupTest {
 protected:
  // Leaves the reader's cache at 1 and the tag at 2, so the value alone tells a test where a read
  // came from.
  void SetUp() override {
    GroupTest::SetUp();
    tag = MakeTag(OLESTR("T"), Value::I4(1));
    reader = MakeGroup(OLESTR("reader"));
    readerItem = AddItem(reader, OLESTR("T"), 5);
    writer = MakeGroup(OLESTR("writer"));
    const DWORD writerItem = AddItem(writer, OLESTR("T"), 6);
    // The caches' timestamp is the tag's, ten seconds old.
    const FILETIME old = TicksToFileTime(Ticks(CurrentFileTime()) - 10000 * kTicksPerMs);
    // This has to come after both items exist and before the write: done later, it would set the
    // tag back to 1 and the two sources would read alike.
    ASSERT_TRUE(UpdateTagWithTimeStamp(tag, Value::I4(1).arg(), kQualityGood, old));
    VARIANT written = Value::I4(2).arg();
    WriteBatch batch(1);
    {
      // The lock covers the item lookup and WriteItem, and is released before Dispatch.
      LockGuard guard(Library().lock);
      ASSERT_EQ(WriteItem(batch, 0, *writer->items().find(writerItem), written, true), S_OK);
    }
    batch.Dispatch(*writer, &written, nullptr);
  }

  struct Read {
    HRESULT result;
    LONG value;
    WORD quality;
  };
  // Reads one item as a group read would. The handle must be one the group holds, since the result
  // of find() is dereferenced unchecked; the lock spans lookup and read. The timestamp is fetched
  // but not reported.
  Read ReadWith(ReadFrom from, COPCGroup* group, DWORD handle) {
    VARIANT value;
    VariantInit(&value);
    Read read{};
    FILETIME timestamp{};
    {
      LockGuard guard(Library().lock);
      read.result = ReadItem(*group, *group->items().find(handle), from, CurrentFileTime(), &value,
                             &read.quality, &timestamp);
    }
    // lVal is a member of the VARIANT's union and means something only when the type is VT_I4.
    EXPECT_EQ(value.vt, VT_I4);
    read.value = value.lVal;
    VariantClear(&value);
    return read;
  }

  DWORD tag = 0;
  COPCGroup* reader = nullptr;
  COPCGroup* writer = nullptr;
  DWORD readerItem = 0;
};

TEST_F(MaxAgeReadTest, AnOldCacheGivesWayToTheHostsValue) {
  struct Case {
    DWORD maxAge;
    LONG expected;  // 1: the reader's cache; 2: the tag, as written
  };
  // The cache is about ten seconds old: a max age of 60000 accepts it and gives 1, while 9000
  // finds it too old and gives 2.
  const Case cases[] = {
      {kMaxAgeCache, 1}, {0x7FFFFFFF, 1}, {60000, 1}, {10001, 1}, {9000, 2}, {1, 2}, {kMaxAgeHost, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max age " << c.maxAge);
    ReadFrom from;
    from.maxAge = c.maxAge;
    const Read read = ReadWith(from, reader, readerItem);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_EQ(read.value, c.expected);
    EXPECT_EQ(read.quality, kQualityGood);
  }
}

TEST_F(MaxAgeReadTest, TheDa20SourcesReadTheCacheAndOnlyTheCacheSourceMarksInactiveItems) {
  {
    LockGuard guard(Library().lock);
    reader->items().find(readerItem)->setActive(false);
  }
  const Read cache = ReadWith(ReadFromSource(OPC_DS_CACHE), reader, readerItem);
  EXPECT_EQ(cache.value, 1);
  EXPECT_EQ(cache.quality, 0x001C);
  // The value is 1, not the tag's 2: the device source reads the item's cache as well, and differs
  // from the cache source only in leaving the quality as it is.
  const Read device = ReadWith(ReadFromSource(OPC_DS_DEVICE), reader, readerItem);
  EXPECT_EQ(device.value, 1);
  EXPECT_EQ(device.quality, kQualityGood);
  ReadFrom fromHost;
  fromHost.maxAge = kMaxAgeHost;
  const Read host = ReadWith(fromHost, reader, readerItem);
  EXPECT_EQ(host.value, 2);
  EXPECT_EQ(host.quality, kQualityGood) << "a max-age read keeps the quality it found";
}

TEST_F(MaxAgeReadTest, AnItemWhoseTagIsGoneReadsItsCacheFromTheHostToo) {
  // With no tag left to ask, a read that would have given 2 falls back to the cached 1 and still
  // succeeds.
  ASSERT_TRUE(RemoveTag(tag));
  ReadFrom fromHost;
  fromHost.maxAge = kMaxAgeHost;
  const Read read = ReadWith(fromHost, reader, readerItem);
  EXPECT_EQ(read.result, S_OK);
  EXPECT_EQ(read.value, 1);
}

// What the host's write callback found in the tag.
struct SeenByHost {
  int calls = 0;
  LONG value = 0;
  WORD quality = 0;
  FILETIME timestamp{};
};
// Global because the write callback receives nothing but a tag handle; SetUp resets it so that
// calls do not carry over from one test to the next.
SeenByHost seenByHost;

// Reads the tag back during the notification, so the tests see what was already stored when the
// host was told.
void CALLBACK RecordWrite(DWORD handle) {
  ++seenByHost.calls;
  VARIANT value;
  VariantInit(&value);
  EXPECT_TRUE(ReadTagWithTimeStamp(handle, &value, &seenByHost.quality, &seenByHost.timestamp));
  // -1 stands for any other type; no test writes it, so a wrong type fails the value comparison.
  seenByHost.value = value.vt == VT_I4 ? value.lVal : -1;
  VariantClear(&value);
}

class VqtWriteTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    seenByHost = SeenByHost{};
    tag = MakeTag(OLESTR("T"), Value::I4(1));
    group = MakeGroup(OLESTR("g"));
    item = AddItem(group, OLESTR("T"), 5);
    EnableWriteNotification(RecordWrite, TRUE);
  }

  // A null quality or timestamp means the write does not carry it.
  HRESULT Write(LONG value, const WORD* quality, const FILETIME* timestamp) {
    VARIANT written = Value::I4(value).arg();
    WrittenStamp stamp;
    stamp.quality = quality;
    stamp.timestamp = timestamp;
    WriteBatch batch(1);
    // Starts as a failure, so that S_OK can come only from the write itself.
    HRESULT result = E_FAIL;
    {
      LockGuard guard(Library().lock);
      result = WriteItem(batch, 0, *group->items().find(item), written, true, stamp, IoInterface::kSyncIO2);
    }
    batch.Dispatch(*group, &written, &result);
    return result;
  }

  DWORD tag = 0;
  COPCGroup* group = nullptr;
  DWORD item = 0;
  // Differs from the good quality the tag starts with, so a stored quality shows. These are
  // members because WrittenStamp takes pointers.
  const WORD uncertain = kQualityUncertain;
  const FILETIME stamped = TicksToFileTime(0x01D5000000000000ull);
};

TEST_F(VqtWriteTest, WithoutTheHostsSwitchQualityOrTimestampRefuseTheWholeItem) {
  EXPECT_EQ(Write(7, &uncertain, nullptr), OPC_E_NOTSUPPORTED);
  EXPECT_EQ(Write(8, nullptr, &stamped), OPC_E_NOTSUPPORTED);
  EXPECT_EQ(Write(9, &uncertain, &stamped), OPC_E_NOTSUPPORTED);
  EXPECT_EQ(seenByHost.calls, 0);
  {
    LockGuard guard(Library().lock);
    const COPCItem& written = *group->items().find(item);
    EXPECT_EQ(written.value().lVal, 1) << "nothing of a refused item is stored";
    EXPECT_EQ(written.quality(), kQualityGood);
  }
  EXPECT_EQ(Write(10, nullptr, nullptr), S_OK) << "a value alone is written as ever";
  // Exactly one call: the three refused writes did not reach the host late either.
  EXPECT_EQ(seenByHost.calls, 1);
  EXPECT_EQ(seenByHost.value, 10);
  EXPECT_EQ(seenByHost.quality, kQualityGood);
}

TEST_F(VqtWriteTest, WithTheSwitchTheHostSeesWhatWasWritten) {
  ASSERT_TRUE(EnableWriteQualityAndTimestamp(TRUE));
  FILETIME before{};
  {
    LockGuard guard(Library().lock);
    // Taken before the first write, to show that a write of quality alone leaves the tag's
    // timestamp untouched.
    before = Library().addressSpace.resolve(tag)->timestamp;
  }
  ASSERT_EQ(Write(7, &uncertain, nullptr), S_OK);
  EXPECT_EQ(seenByHost.value, 7);
  EXPECT_EQ(seenByHost.quality, kQualityUncertain);
  EXPECT_EQ(Ticks(seenByHost.timestamp), Ticks(before)) << "a timestamp not written stays";

  ASSERT_EQ(Write(8, nullptr, &stamped), S_OK);
  EXPECT_EQ(seenByHost.value, 8);
  // Still uncertain from the previous write: a write of timestamp alone does not reset the quality
  // to good.
  EXPECT_EQ(seenByHost.quality, kQualityUncertain);
  EXPECT_EQ(Ticks(seenByHost.timestamp), Ticks(stamped));

  const WORD good = kQualityGood;
  ASSERT_EQ(Write(9, &good, &stamped), S_OK);
  // One notification for each of the three writes, however many parts each carried.
  EXPECT_EQ(seenByHost.calls, 3);
  EXPECT_EQ(seenByHost.quality, kQualityGood);
  LockGuard guard(Library().lock);
  const COPCItem& written = *group->items().find(item);
  EXPECT_EQ(written.quality(), kQualityGood) << "the client's item holds what it wrote";
  EXPECT_EQ(Ticks(written.timestamp()), Ticks(stamped));
}

}  // namespace
}  // namespace orv::test
