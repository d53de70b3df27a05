// Host updates from many threads at once, beside readers and scans: what a
// reader sees of a tag is always one update's value, quality and timestamp
// together, and the items of a tag learn of every change, also items added
// while the updates run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "groups/group_fixture.h"
#include "groups/group_scan.h"

namespace {

using orv::test::GroupTest;
using orv::test::Value;

constexpr WORD kQualities[] = {0x00C0, 0x0040, 0x0000, 0x00D8};

// The update numbered `k`: its value (I4 or R8 in turn, so that the type
// changes too), its quality and its timestamp all say k.
WORD QualityOf(int64_t k) {
  return kQualities[k % 4];
}
FILETIME StampOf(int64_t k) {
  return FILETIME{static_cast<DWORD>(k), 0x01D00000};
}
Value ValueOf(int64_t k) {
  return k % 2 == 0 ? Value::I4(static_cast<LONG>(k)) : Value::R8(static_cast<double>(k));
}

orv::WString TextOf(const std::string& text) {
  return orv::WString(text.begin(), text.end());
}

// The number a stored value says, or -1 for a value no update wrote.
int64_t NumberOf(const VARIANT& value) {
  switch (value.vt) {
    case VT_I4:
      return value.lVal;
    case VT_R8:
      return static_cast<int64_t>(value.dblVal);
    case VT_BSTR: {
      const orv::WString text = orv::test::BstrText(value);
      return std::stoll(std::string(text.begin(), text.end()));
    }
    default:
      return -1;
  }
}

bool Agree(const VARIANT& value, WORD quality, const FILETIME& stamp) {
  const int64_t k = NumberOf(value);
  return k >= 0 && quality == QualityOf(k) && stamp.dwLowDateTime == static_cast<DWORD>(k) &&
         stamp.dwHighDateTime == 0x01D00000;
}

class UpdateThreadsTest : public GroupTest {};

// Four threads update the same two tags with numbered updates, one of them
// now and then with a string (a value that owns memory, stored under the
// lock); readers through ReadTagWithTimeStamp and under the lock must see
// every field of one update.
TEST_F(UpdateThreadsTest, AReaderNeverSeesValueQualityAndTimestampDisagree) {
  constexpr int kWriters = 4;
  constexpr int kUpdates = 20000;
  const DWORD tags[] = {MakeTag(OLESTR("Shared.A"), ValueOf(0)), MakeTag(OLESTR("Shared.B"), ValueOf(0))};
  for (DWORD tag : tags) ASSERT_TRUE(UpdateTagWithTimeStamp(tag, ValueOf(0).arg(), QualityOf(0), StampOf(0)));
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0}, failed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 1; i <= kUpdates; ++i) {
        const int64_t k = static_cast<int64_t>(i) * kWriters + w;
        for (DWORD tag : tags) {
          const bool asText = w == 0 && i % 64 == 0;
          const Value value = asText ? Value::Str(TextOf(std::to_string(k)).c_str()) : ValueOf(k);
          if (!UpdateTagWithTimeStamp(tag, value.arg(), QualityOf(k), StampOf(k))) ++failed;
        }
      }
    });
  }
  std::thread reader([&] {
    while (writing) {
      for (DWORD tag : tags) {
        Value read;
        WORD quality = 0;
        FILETIME stamp{};
        if (!ReadTagWithTimeStamp(tag, read.out(), &quality, &stamp)) ++failed;
        if (!Agree(read.get(), quality, stamp)) ++torn;
      }
    }
  });
  std::thread lockedReader([&] {
    while (writing) {
      orv::LockGuard guard(orv::Library().lock);
      for (DWORD tag : tags) {
        const orv::CProcessTag* record = orv::Library().addressSpace.resolve(tag);
        if (!Agree(record->value, record->quality, record->timestamp)) ++torn;
      }
    }
  });
  for (std::thread& writer : threads) writer.join();
  writing = false;
  reader.join();
  lockedReader.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

// Eight threads update tags of their own while a scan and a reader take the
// lock over and over; half the tags have items from the start, the other
// half get theirs while the updates run. Once all is done every item holds
// its tag's last value.
TEST_F(UpdateThreadsTest, ItemsLearnOfEveryChangeFromEightThreadsBesideScans) {
  constexpr int kThreads = 8;
  constexpr int kTagsPerThread = 16;
  constexpr int kRounds = 2000;
  COPCGroup* group = MakeGroup(OLESTR("scanned"), 10);
  std::vector<DWORD> tags;
  std::vector<orv::WString> names;
  for (int n = 0; n < kThreads * kTagsPerThread; ++n) {
    names.push_back(TextOf("Plant.T" + std::to_string(n)));
    tags.push_back(MakeTag(names.back().c_str(), Value::R8(-1)));
  }
  std::vector<DWORD> items(tags.size());
  for (size_t n = 0; n < tags.size(); n += 2)
    items[n] = AddItem(group, names[n].c_str(), static_cast<DWORD>(n));

  std::atomic<int> running{kThreads};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < kTagsPerThread; ++k) {
          if (!UpdateTag(tags[static_cast<size_t>(t * kTagsPerThread + k)], Value::R8(round).arg(), 0x00C0))
            ++failed;
        }
      }
      --running;
    });
  }
  // Scans as the server's tick does, only far more often.
  std::thread scanner([&] {
    while (running > 0) {
      orv::ScanGroup(*group, true, 10);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // The other half of the items, added while the updates run.
  for (size_t n = 1; n < tags.size(); n += 2)
    items[n] = AddItem(group, names[n].c_str(), static_cast<DWORD>(n));
  for (std::thread& thread : threads) thread.join();
  scanner.join();
  EXPECT_EQ(failed.load(), 0);
  orv::LockGuard guard(orv::Library().lock);
  for (size_t n = 0; n < tags.size(); ++n) {
    const COPCItem* item = group->items().find(items[n]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value().vt, VT_R8);
    EXPECT_EQ(item->value().dblVal, kRounds - 1) << "item of tag " << n;
  }
}

}  // namespace
