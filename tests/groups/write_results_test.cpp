// What a refused write reports, through each of the three write methods:
// the store's own reason per item (no write right, or the conversion's own
// error), never one code for every refusal; the item's cache, the tag and
// the host stay as they were.
#include <gtest/gtest.h>

#include <functional>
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
        const HRESULT overall = sync->Write(1, handles, values, &errors);
        result = errors[0];
        EXPECT_EQ(overall, result == S_OK ? S_OK : S_FALSE);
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
          if (record.items.size() == 1) result = record.items[0].error;
          EXPECT_EQ(record.masterError, result == S_OK ? S_OK : S_FALSE);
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

// The host's write-result callback: what it saw, and what it answers.
struct HostDecision {
  struct Seen {
    DWORD handle;
    Value value;
    bool lockHeld;
  };
  static std::vector<Seen>& seen() {
    static std::vector<Seen> log;
    return log;
  }
  static HRESULT& answer() {
    static HRESULT hr = S_OK;
    return hr;
  }
  static int& notifications() {
    static int count = 0;
    return count;
  }
  // Run inside the callback, before it answers.
  static std::function<void()>& during() {
    static std::function<void()> hook;
    return hook;
  }
  static HRESULT CALLBACK Decide(DWORD handle, const VARIANT* value) {
    Seen entry{handle, Value(), Library().lock.heldByCurrentThread()};
    VariantCopy(entry.value.out(), const_cast<VARIANT*>(value));
    seen().push_back(entry);
    if (during()) during()();
    return answer();
  }
  // The plain write callback, registered beside it.
  static void CALLBACK Notified(DWORD) { ++notifications(); }
  static void Reset() {
    seen().clear();
    answer() = S_OK;
    notifications() = 0;
    during() = nullptr;
  }
};

class HostDecidesTest : public WriteResultsTest {
 protected:
  void SetUp() override {
    WriteResultsTest::SetUp();
    HostDecision::Reset();
    ASSERT_TRUE(EnableWriteResultNotification(HostDecision::Decide, TRUE));
    ASSERT_TRUE(EnableWriteNotification(HostDecision::Notified, TRUE));
  }
  void TearDown() override {
    EnableWriteResultNotification(nullptr, TRUE);
    HostDecision::Reset();
    WriteResultsTest::TearDown();
  }
};

// Whatever failure the host answers is the client's result for the item,
// from every write method, and neither the item nor the tag takes the
// value; the host saw it converted to the item's type, without the lock.
TEST_P(HostDecidesTest, TheHostsRefusalIsTheItemsResultAndNothingIsStored) {
  const HRESULT refusals[] = {OPC_E_RANGE, E_ACCESSDENIED, OPC_E_BADTYPE};
  int n = 0;
  for (const HRESULT refusal : refusals) {
    SCOPED_TRACE(PathName(GetParam()) + ", refused with " +
                 std::to_string(static_cast<unsigned long>(refusal)));
    HostDecision::Reset();
    HostDecision::answer() = refusal;
    const WCHAR name[] = {OLESTR('R'), static_cast<WCHAR>(OLESTR('a') + n++), 0};
    const DWORD tag = MakeTag(name, Value::R8(1.5));
    const OPCHANDLE item = AddItem(items, name, 5);
    ASSERT_NE(item, 0u);
    Tick();

    EXPECT_EQ(Write(item, Value::Str(OLESTR("99")).get()), refusal);

    ASSERT_EQ(HostDecision::seen().size(), 1u);
    EXPECT_EQ(HostDecision::seen()[0].handle, tag);
    EXPECT_TRUE(SameValue(HostDecision::seen()[0].value.get(), Value::R8(99.0).get())) << "converted";
    EXPECT_FALSE(HostDecision::seen()[0].lockHeld);
    EXPECT_EQ(HostDecision::notifications(), 0) << "nothing stored, nothing notified";
    EXPECT_TRUE(SameValue(CachedValue(item).get(), Value::R8(1.5).get())) << "the cache keeps its value";
    Value now;
    ASSERT_TRUE(ReadTag(tag, now.out()));
    EXPECT_TRUE(SameValue(now.get(), Value::R8(1.5).get())) << "the tag keeps its value";
  }
}

// An accepted value is stored into the item and the tag, and then the plain
// write callback is called, as without the new one. A success code other
// than S_OK (a clamp, say) accepts too and is the item's result.
TEST_P(HostDecidesTest, AnAcceptedValueIsStoredThenNotified) {
  int n = 0;
  for (const HRESULT acceptance : {S_OK, OPC_S_CLAMP}) {
    SCOPED_TRACE(PathName(GetParam()) + ", accepted with " +
                 std::to_string(static_cast<unsigned long>(acceptance)));
    HostDecision::Reset();
    HostDecision::answer() = acceptance;
    const WCHAR name[] = {OLESTR('A'), static_cast<WCHAR>(OLESTR('a') + n++), 0};
    const DWORD tag = MakeTag(name, Value::I2(1));
    const OPCHANDLE item = AddItem(items, name, 5);
    ASSERT_NE(item, 0u);
    Tick();
    HostDecision::during() = [tag] {
      Value now;
      EXPECT_TRUE(ReadTag(tag, now.out()));
      EXPECT_TRUE(SameValue(now.get(), Value::I2(1).get())) << "not stored before the answer";
      EXPECT_EQ(HostDecision::notifications(), 0);
    };

    EXPECT_EQ(Write(item, Value::R8(12.0).get()), acceptance);

    ASSERT_EQ(HostDecision::seen().size(), 1u);
    EXPECT_TRUE(SameValue(HostDecision::seen()[0].value.get(), Value::I2(12).get()));
    EXPECT_EQ(HostDecision::notifications(), 1);
    EXPECT_TRUE(SameValue(CachedValue(item).get(), Value::I2(12).get()));
    Value now;
    ASSERT_TRUE(ReadTag(tag, now.out()));
    EXPECT_TRUE(SameValue(now.get(), Value::I2(12).get()));
  }
}

// A pass of the group's requests while the host is still deciding does not
// complete the write: its completion carries the host's answer.
TEST_P(HostDecidesTest, NoCompletionBeforeTheHostAnswers) {
  if (GetParam() == WritePath::kSyncIO) GTEST_SKIP() << "no completion";
  MakeTag(OLESTR("Slow"), Value::R8(0.0));
  const OPCHANDLE item = AddItem(items, OLESTR("Slow"), 5);
  ASSERT_NE(item, 0u);
  Tick();
  HostDecision::answer() = OPC_E_RANGE;
  HostDecision::during() = [this] { Tick(); };
  EXPECT_EQ(Write(item, Value::R8(1e6).get()), OPC_E_RANGE);
}

// The host's checks come after the library's: a value the item refuses
// (no write right, no conversion) never reaches the host.
TEST_P(HostDecidesTest, TheLibrarysOwnRefusalsNeverReachTheHost) {
  MakeTag(OLESTR("ReadOnly"), Value::R8(2.5), FALSE);
  MakeTag(OLESTR("Number"), Value::R8(2.5));
  const OPCHANDLE readOnly = AddItem(items, OLESTR("ReadOnly"), 5);
  const OPCHANDLE number = AddItem(items, OLESTR("Number"), 6);
  Tick();
  EXPECT_EQ(Write(readOnly, Value::R8(3.0).get()), OPC_E_BADRIGHTS);
  EXPECT_EQ(Write(number, Value::Str(OLESTR("not a number")).get()), DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(HostDecision::seen().empty());
}

// Several items of one call: the host is asked in request order and each
// answer is that item's result; only the accepted ones are stored. Without
// conversion the host sees the type the client sent.
TEST_P(HostDecidesTest, EachItemOfACallHasTheHostsOwnAnswer) {
  if (GetParam() != WritePath::kSyncIO) GTEST_SKIP() << "the one-call case of the synchronous write";
  ASSERT_TRUE(EnableWriteResultNotification(HostDecision::Decide, FALSE));
  const DWORD tags[] = {MakeTag(OLESTR("First"), Value::R8(0.0)), MakeTag(OLESTR("Second"), Value::R8(0.0)),
                        MakeTag(OLESTR("Third"), Value::R8(0.0))};
  OPCHANDLE handles[] = {AddItem(items, OLESTR("First"), 1), AddItem(items, OLESTR("Second"), 2),
                         AddItem(items, OLESTR("Third"), 3)};
  Tick();
  // The second is refused, the others accepted.
  HostDecision::during() = [] {
    HostDecision::answer() = HostDecision::seen().size() == 2 ? OPC_E_RANGE : S_OK;
  };
  VARIANT values[] = {Value::I2(1).get(), Value::I2(2).get(), Value::I2(3).get()};
  HRESULT* errors = nullptr;
  auto* sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  ASSERT_EQ(sync->Write(3, handles, values, &errors), S_FALSE);
  EXPECT_EQ(std::vector<HRESULT>(errors, errors + 3), (std::vector<HRESULT>{S_OK, OPC_E_RANGE, S_OK}));
  FreeTaskMemory(errors);

  ASSERT_EQ(HostDecision::seen().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(HostDecision::seen()[i].handle, tags[i]) << "request order";
    EXPECT_TRUE(SameValue(HostDecision::seen()[i].value.get(), values[i])) << "as the client sent it";
  }
  EXPECT_EQ(HostDecision::notifications(), 2);
  for (size_t i = 0; i < 3; ++i) {
    Value now;
    ASSERT_TRUE(ReadTag(tags[i], now.out()));
    EXPECT_TRUE(SameValue(now.get(), i == 1 ? Value::R8(0.0).get() : values[i])) << "tag " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWritePath, HostDecidesTest,
                         ::testing::Values(WritePath::kSyncIO, WritePath::kAsyncIO2, WritePath::kAsyncIO),
                         [](const ::testing::TestParamInfo<WritePath>& info) {
                           return PathName(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(EveryWritePath, WriteResultsTest,
                         ::testing::Values(WritePath::kSyncIO, WritePath::kAsyncIO2, WritePath::kAsyncIO),
                         [](const ::testing::TestParamInfo<WritePath>& info) {
                           return PathName(info.param);
                         });

}  // namespace
}  // namespace orv::test
