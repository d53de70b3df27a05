// What a refused write reports, through each of the three write methods:
// the store's own reason per item (no write right, or the conversion's own
// error), never one code for every refusal; the item's cache, the tag and
// the host stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "groups/da10_fixture.h"

namespace orv::test {
namespace {

enum class WritePath { kSyncIO, kAsyncIO2, kAsyncIO };

std::string PathName(WritePath path) {
  switch (path) {
    case WritePath::kSyncIO:
      return "IOPCSyncIO";
    case WritePath::kAsyncIO2:
      return "IOPCAsyncIO2";
    case WritePath::kAsyncIO:
      return "IOPCAsyncIO";
  }
  return "?";
}

struct HostWriteCount {
  static int& calls() {
    static int count = 0;
    return count;
  }
  static void CALLBACK Record(DWORD) { ++calls(); }
};

struct RefusedWrite {
  const char* name;
  Value held;  // the tag's value, and so the item's canonical type
  BOOL writable;
  Value written;
  HRESULT expected;
};

class WriteResultsTest : public Da10Test, public ::testing::WithParamInterface<WritePath> {
 protected:
  void SetUp() override {
    Da10Test::SetUp();
    HostWriteCount::calls() = 0;
    ASSERT_TRUE(EnableWriteNotification(HostWriteCount::Record, TRUE));
    AdviseCallback(callback);
    Advise(writes, formats.writeComplete);
  }
  void TearDown() override {
    EnableWriteNotification(nullptr, FALSE);
    Da10Test::TearDown();
  }

  // Writes `value` to the one item through the path under test and returns
  // the item's result: the call's own for IOPCSyncIO, the completion's for
  // the asynchronous ones (which complete at the next tick).
  HRESULT Write(OPCHANDLE item, const VARIANT& value) {
    OPCHANDLE handles[] = {item};
    VARIANT values[] = {value};
    HRESULT* errors = nullptr;
    HRESULT result = E_UNEXPECTED;
    switch (GetParam()) {
      case WritePath::kSyncIO: {
        auto* sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
        EXPECT_EQ(sync->Write(1, handles, values, &errors), S_FALSE);
        result = errors[0];
        FreeTaskMemory(errors);
        break;
      }
      case WritePath::kAsyncIO2: {
        auto* io2 = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
        DWORD cancel = 0;
        EXPECT_EQ(io2->Write(1, handles, values, 77, &cancel, &errors), S_OK);
        FreeTaskMemory(errors);
        const size_t before = callback.count();
        Tick();
        for (size_t i = before; i < callback.count(); ++i) {
          const CallbackRecord& record = callback.at(i);
          if (record.kind != CallbackKind::kWriteComplete) continue;
          EXPECT_EQ(record.masterError, S_FALSE);
          if (record.items.size() == 1) result = record.items[0].error;
        }
        break;
      }
      case WritePath::kAsyncIO: {
        DWORD transaction = 0;
        EXPECT_EQ(io->Write(0, 1, handles, values, &transaction, &errors), S_OK);
        FreeTaskMemory(errors);
        const size_t before = writes.count();
        Tick();
        if (writes.count() == before + 1) {
          const opc_stream::WriteCompleteStream complete = WriteStreamAt(writes, before);
          if (complete.items.size() == 1) result = static_cast<HRESULT>(complete.items[0].error);
        }
        break;
      }
    }
    return result;
  }

  // The item's cache as a synchronous read gives it.
  Value CachedValue(OPCHANDLE item) {
    auto* sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    Value cached;
    EXPECT_EQ(sync->Read(OPC_DS_CACHE, 1, &item, &states, &errors), S_OK);
    if (states != nullptr) *cached.out() = states[0].vDataValue;  // takes it over
    FreeTaskMemory(states);
    FreeTaskMemory(errors);
    return cached;
  }
};

// The types the table holds.
bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  if (a.vt == VT_R8) return a.dblVal == b.dblVal;
  if (a.vt == VT_I2) return a.iVal == b.iVal;
  return false;
}

TEST_P(WriteResultsTest, ARefusedStoreReportsItsOwnReasonAndKeepsTheValue) {
  const RefusedWrite cases[] = {
      {"text to R8", Value::R8(1.5), TRUE, Value::Str(OLESTR("not a number")), DISP_E_TYPEMISMATCH},
      {"overflow to I2", Value::I2(7), TRUE, Value::R8(1e10), DISP_E_OVERFLOW},
      {"no write right", Value::R8(2.5), FALSE, Value::R8(3.0), OPC_E_BADRIGHTS},
  };
  int n = 0;
  for (const RefusedWrite& c : cases) {
    SCOPED_TRACE(PathName(GetParam()) + ", " + c.name);
    const WCHAR name[] = {OLESTR('W'), static_cast<WCHAR>(OLESTR('a') + n++), 0};
    const DWORD tag = MakeTag(name, c.held, c.writable);
    const OPCHANDLE item = AddItem(items, name, 5);
    ASSERT_NE(item, 0u);
    Tick();  // the new item's first data change

    EXPECT_EQ(Write(item, c.written.get()), c.expected);

    EXPECT_EQ(HostWriteCount::calls(), 0) << "nothing handed to the host";
    EXPECT_TRUE(SameValue(CachedValue(item).get(), c.held.get())) << "the cache keeps its value";
    Value now;
    ASSERT_TRUE(ReadTag(tag, now.out()));
    EXPECT_TRUE(SameValue(now.get(), c.held.get())) << "the tag keeps its value";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWritePath, WriteResultsTest,
                         ::testing::Values(WritePath::kSyncIO, WritePath::kAsyncIO2, WritePath::kAsyncIO),
                         [](const ::testing::TestParamInfo<WritePath>& info) {
                           return PathName(info.param);
                         });

}  // namespace
}  // namespace orv::test
