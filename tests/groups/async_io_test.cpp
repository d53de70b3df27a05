// IOPCAsyncIO: a DA 1.0 client's reads, writes, refreshes and cancels,
// queued with IOPCAsyncIO2's in the group's one queue of ten and completed
// at the next tick as streams through the data object.
#include <gtest/gtest.h>

#include <vector>

#include "groups/da10_fixture.h"

namespace orv::test {
namespace {

// The write notification is a plain function that receives nothing but a tag handle, so its record
// has to be static. It outlives each test and must be cleared before the next. Handles are kept in
// call order with repeats, so two stores to one tag appear twice.
struct HostWrites {
  static std::vector<DWORD>& handles() {
    static std::vector<DWORD> seen;
    return seen;
  }
  static void CALLBACK Record(DWORD handle) { handles().push_back(handle); }
};

// Sets up a writable tag A and a read-only tag RO, each with one item in the group. Their client
// handles 31 and 32 are what the tests look for in the streams.
class AsyncIoTest : public Da10Test {
 protected:
  void SetUp() override {
    // The base runs first because the items interface used by AddItem below comes from it.
    Da10Test::SetUp();
    HostWrites::handles().clear();
    a = MakeTag(OLESTR("A"), Value::R4(1));
    ro = MakeTag(OLESTR("RO"), Value::R4(2), FALSE);
    ha = AddItem(items, OLESTR("A"), 31);
    hro = AddItem(items, OLESTR("RO"), 32);
  }
  void TearDown() override {
    // The notification is set through a free function and isn't tied to the fixture object, so it
    // is switched off here rather than left on for the next test.
    EnableWriteNotification(nullptr, FALSE);
    Da10Test::TearDown();
  }

  // Two kinds of handle that must not be mixed: a and ro name tags on the host's side, as in
  // UpdateTag and the write notification, while ha and hro are the server handles a client passes
  // in its calls.
  DWORD a = 0, ro = 0;
  OPCHANDLE ha = 0, hro = 0;
};

// Every call needs a sink for the stream that would complete it. Read and Refresh need a data
// format, Write needs the write-complete format, and having one doesn't stand in for the other.
TEST_F(AsyncIoTest, CallsWithoutTheirAdviseAreRefused) {
  DWORD transaction = 0;
  HRESULT* errors = nullptr;
  VARIANT value = Value::R4(5).arg();
  EXPECT_EQ(io->Read(0, OPC_DS_CACHE, 1, &ha, &transaction, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->Refresh(0, OPC_DS_CACHE, &transaction), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->Write(0, 1, &ha, &value, &transaction, &errors), CONNECT_E_NOCONNECTION);
  Advise(plain, formats.data);
  EXPECT_EQ(io->Write(0, 1, &ha, &value, &transaction, &errors), CONNECT_E_NOCONNECTION)
      << "a write needs the write-complete format";
  // A refused call returns no error array, so there is nothing to free.
  EXPECT_EQ(errors, nullptr);
  Advise(writes, formats.writeComplete);
  EXPECT_EQ(io->Refresh(0, OPC_DS_CACHE, &transaction), S_OK);
}

TEST_F(AsyncIoTest, BadArgumentsQueueNothing) {
  // Both kinds of sink are advised first, so a refusal below can't be due to a missing connection.
  Advise(timed, formats.dataWithTime);
  Advise(writes, formats.writeComplete);
  Tick();  // the items' first data change
  DWORD transaction = 0;
  HRESULT* errors = nullptr;
  VARIANT values[] = {Value::R4(5).arg(), Value::R4(6).arg()};
  OPCHANDLE handles[] = {ha, 0xFFFFFF};
  EXPECT_EQ(io->Read(0, OPC_DS_CACHE, 0, handles, &transaction, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Read(0, OPC_DS_CACHE, 1, nullptr, &transaction, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Read(0, OPC_DS_CACHE, 1, handles, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Read(0, OPC_DS_CACHE, 1, handles, &transaction, nullptr), E_INVALIDARG);
  EXPECT_EQ(io->Write(0, 0, handles, values, &transaction, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Write(0, 1, handles, nullptr, &transaction, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Write(0, 1, nullptr, values, &transaction, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Write(0, 1, handles, values, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Refresh(0, OPC_DS_CACHE, nullptr), E_INVALIDARG);

  ASSERT_TRUE(EnableWriteNotification(HostWrites::Record, TRUE));
  // One unknown handle refuses the whole request, although ha is valid. The array still comes back
  // with a result for each item, and the caller has to free it.
  ASSERT_EQ(io->Read(0, OPC_DS_CACHE, 2, handles, &transaction, &errors), OPC_E_INVALIDHANDLE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  FreeTaskMemory(errors);
  EXPECT_EQ(io->Cancel(transaction), E_FAIL) << "nothing was queued";
  ASSERT_EQ(io->Write(0, 2, handles, values, &transaction, &errors), OPC_E_INVALIDHANDLE);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  FreeTaskMemory(errors);
  // The notification was switched on before the write, so an empty record shows that even the
  // valid first item wasn't stored.
  EXPECT_TRUE(HostWrites::handles().empty()) << "no value stored or written";
  Tick();
  EXPECT_EQ(timed.count(), 1u) << "no completion ever follows";
  EXPECT_EQ(writes.count(), 0u);
}

// Fills the queue from both interfaces in turn, shows that either one is then refused, and checks
// that a single tick completes all ten in the order they were queued.
TEST_F(AsyncIoTest, OneQueueOfTenForBothInterfaces) {
  Advise(plain, formats.data);
  AdviseCallback(callback);
  Tick();
  auto* io2 = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  std::vector<DWORD> ids;
  DWORD id = 0;
  // Five rounds of two requests make ten. In ids the even places hold the transaction IDs of the
  // 1.0 side and the odd places the cancel IDs of the 2.0 side.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(io->Refresh(0, OPC_DS_CACHE, &id), S_OK);
    ids.push_back(id);
    ASSERT_EQ(io2->Refresh2(OPC_DS_CACHE, 900 + i, &id), S_OK);
    ids.push_back(id);
  }
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + i) << "one counter, never 0";
  HRESULT* errors = nullptr;
  VARIANT value = Value::R4(5).arg();
  EXPECT_EQ(io->Refresh(0, OPC_DS_CACHE, &id), E_FAIL);
  EXPECT_EQ(io->Read(0, OPC_DS_CACHE, 1, &ha, &id, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(io->Write(0, 1, &ha, &value, &id, &errors), E_FAIL) << "the limit before the missing advise";
  EXPECT_EQ(io2->Refresh2(OPC_DS_CACHE, 999, &id), E_FAIL);
  EXPECT_EQ(plain.count(), 1u) << "nothing before the tick";
  Tick();
  // The first data change and ten refreshes make 11. The refreshes asked for through IOPCAsyncIO2
  // reach the data object's sink too.
  ASSERT_EQ(plain.count(), 11u);
  for (size_t i = 0; i < 10; ++i) {
    const opc_stream::DataStream refresh = DataStreamAt(plain, 1 + i, formats.data);
    // A 1.0 refresh carries the ID the server gave it, a 2.0 refresh the one its client chose. For
    // i = 3 that is 900 + 3 / 2 = 901, from the second round.
    EXPECT_EQ(refresh.transactionId, i % 2 == 0 ? ids[i] : 900 + i / 2);
    EXPECT_EQ(refresh.items.size(), 2u) << "every active item";
  }
  EXPECT_EQ(io->Refresh(0, OPC_DS_CACHE, &id), S_OK) << "room again after the tick";
}

// The host's limit (SetMaxPendingRequests): refused outside 1 to 1000,
// applied to the next request, never to the ones already queued.
class PendingLimitTest : public AsyncIoTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(SetMaxPendingRequests(10));  // a setting of the process: the next test has the default
    AsyncIoTest::TearDown();
  }

  // Refresh2 calls until the first refusal (at most 2000): how many queued.
  size_t RefreshesQueued(IOPCAsyncIO2* io2) {
    // The cap of 2000 is twice the highest limit accepted, so the loop ends even if no request is
    // ever refused.
    size_t queued = 0;
    DWORD id = 0;
    while (queued < 2000 && io2->Refresh2(OPC_DS_CACHE, static_cast<DWORD>(queued), &id) == S_OK) ++queued;
    return queued;
  }
};

TEST_F(PendingLimitTest, TheHostSetsHowManyRequestsAGroupQueues) {
  AdviseCallback(callback);
  Tick();
  auto* io2 = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  // The order matters: the three refused settings come first, while the default is in force, so
  // each must leave the limit at 10.
  const struct {
    DWORD requested;
    BOOL accepted;
    size_t limit;  // in force afterwards
  } settings[] = {{0, FALSE, 10}, {1001, FALSE, 10}, {0xFFFFFFFF, FALSE, 10},
                  {1, TRUE, 1},   {11, TRUE, 11},    {1000, TRUE, 1000}};
  for (const auto& setting : settings) {
    EXPECT_EQ(SetMaxPendingRequests(setting.requested), setting.accepted) << setting.requested;
    // Taken anew in each round. The Tick below empties the queue, so the next round counts from
    // zero, and with no value changed no data change adds to the difference.
    const size_t before = callback.count();
    EXPECT_EQ(RefreshesQueued(io2), setting.limit) << setting.requested;
    Tick();
    EXPECT_EQ(callback.count() - before, setting.limit) << "each queued refresh completes";
  }

  ASSERT_TRUE(SetMaxPendingRequests(5));
  ASSERT_EQ(RefreshesQueued(io2), 5u);
  // Lowers the limit below the five requests already waiting. Nothing more is accepted until a
  // tick has completed those five, and then three fit.
  ASSERT_TRUE(SetMaxPendingRequests(3));
  DWORD id = 0;
  EXPECT_EQ(io2->Refresh2(OPC_DS_CACHE, 77, &id), E_FAIL);
  const size_t before = callback.count();
  Tick();
  EXPECT_EQ(callback.count() - before, 5u) << "the requests queued under the higher limit stay";
  EXPECT_EQ(RefreshesQueued(io2), 3u);
  Tick();
}

// Shows that a read is worked out at the tick, not at the call: it takes the value of that moment
// and skips items removed in between.
TEST_F(AsyncIoTest, ReadsListTheRequestsItemsInItsOrder) {
  Advise(timed, formats.dataWithTime);
  Tick();
  const DWORD both = Read10({hro, ha, hro});
  const DWORD gone = Read10({hro});
  OPCHANDLE removed = hro;
  HRESULT* errors = nullptr;
  // Changed after the reads were queued, so the value 7 in the completion can't have been taken at
  // the time of the call.
  ASSERT_TRUE(UpdateTag(a, Value::R4(7).arg(), kQualityGood));
  ASSERT_EQ(items->RemoveItems(1, &removed, &errors), S_OK);
  FreeTaskMemory(errors);
  Tick();  // the completion comes before the scan's data change
  ASSERT_EQ(timed.count(), 3u) << "the read, no call for the read of a removed item, the data change";
  const opc_stream::DataStream read = DataStreamAt(timed, 1, formats.dataWithTime);
  EXPECT_EQ(read.transactionId, both);
  ASSERT_EQ(read.items.size(), 1u) << "the removed item's two entries are gone";
  EXPECT_EQ(read.items[0].clientHandle, 31u);
  EXPECT_EQ(read.items[0].value.as<float>(), 7.0f) << "the cache at the tick";
  // Transaction ID 0 marks a data change that no client asked for. The IDs given to requests are
  // never 0, so the two can be told apart.
  EXPECT_EQ(DataStreamAt(timed, 2, formats.dataWithTime).transactionId, 0u);
  EXPECT_NE(gone, both);
}

// The values are stored during the call, but their results arrive only with the completion. The
// four entries cover a plain store, a read-only tag, a string that doesn't convert and a second
// store to the first item.
TEST_F(AsyncIoTest, WriteCompletionsCarryEachStoresResult) {
  ASSERT_TRUE(EnableWriteNotification(HostWrites::Record, TRUE));
  Advise(writes, formats.writeComplete);
  MakeTag(OLESTR("N"), Value::R4(0));
  const OPCHANDLE hn = AddItem(items, OLESTR("N"), 33);
  OPCHANDLE handles[] = {ha, hro, hn, ha};
  const Value text = Value::Str(OLESTR("not a number"));  // owns the string the call is given
  VARIANT values[] = {Value::R4(8).arg(), Value::R4(9).arg(), text.arg(), Value::I4(10).arg()};
  DWORD transaction = 0;
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->Write(0, 4, handles, values, &transaction, &errors), S_OK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(errors[i], S_OK) << "only the handle checks";
  FreeTaskMemory(errors);
  EXPECT_EQ(HostWrites::handles(), (std::vector<DWORD>{a, a})) << "during the call, for the stored items";
  // Removes the item between store and completion. Its client handle 33 is then no longer
  // available, so the stream names it by its server handle.
  OPCHANDLE removed = hn;
  ASSERT_EQ(items->RemoveItems(1, &removed, &errors), S_OK);
  FreeTaskMemory(errors);
  Tick();
  ASSERT_EQ(writes.count(), 1u);
  const opc_stream::WriteCompleteStream complete = WriteStreamAt(writes, 0);
  EXPECT_EQ(complete.groupClientHandle, kGroupClientHandle);
  EXPECT_EQ(complete.transactionId, transaction);
  // The status stays 0 although two of the four entries failed, so failures have to be read from
  // the single items.
  EXPECT_EQ(complete.status, 0u);
  ASSERT_EQ(complete.items.size(), 4u);
  EXPECT_EQ(complete.items[0].clientHandle, 31u);
  EXPECT_EQ(complete.items[0].error, static_cast<uint32_t>(S_OK));
  EXPECT_EQ(complete.items[1].clientHandle, 32u);
  EXPECT_EQ(complete.items[1].error, static_cast<uint32_t>(OPC_E_BADRIGHTS));
  EXPECT_EQ(complete.items[2].clientHandle, hn) << "a removed item answers with its server handle";
  EXPECT_NE(complete.items[2].error, static_cast<uint32_t>(S_OK)) << "the string does not convert";
  EXPECT_EQ(complete.items[3].error, static_cast<uint32_t>(S_OK));
}

TEST_F(AsyncIoTest, ACancelledRequestSendsNoStream) {
  Advise(plain, formats.data);
  AdviseCallback(callback);
  Tick();
  auto* io2 = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  const DWORD read = Read10({ha});
  DWORD cancel2 = 0;
  // The refresh is given read + 1 as its transaction ID, so a Cancel that mixed up the two
  // interfaces would find it below.
  ASSERT_EQ(io2->Refresh2(OPC_DS_CACHE, read + 1, &cancel2), S_OK);
  EXPECT_EQ(io->Cancel(read + 1), E_FAIL) << "the 2.0 request's transaction ID is not the 1.0 side's";
  EXPECT_EQ(io2->Cancel2(read), E_FAIL) << "nor the 1.0 request's ID a cancel ID";
  EXPECT_EQ(io->Cancel(read), S_OK);
  Tick();
  ASSERT_EQ(plain.count(), 2u) << "only the refresh";
  EXPECT_EQ(DataStreamAt(plain, 1, formats.data).transactionId, read + 1);
  // The first data change, the notice of the cancel and the refresh. The notice comes before the
  // refresh completes.
  ASSERT_EQ(callback.count(), 3u);
  EXPECT_EQ(callback.at(1).kind, CallbackKind::kCancelComplete) << "the 2.0 side hears of the cancel";
  EXPECT_EQ(callback.at(1).transactionId, read);
  EXPECT_EQ(io->Cancel(read), E_FAIL) << "already completed";
}

// The request is accepted and gets an ID, yet no stream ever follows, because there is no active
// item to put in it. The one call counted at the end is the first data change.
TEST_F(AsyncIoTest, ARefreshOfAGroupWithoutActiveItemsSendsNothing) {
  Advise(plain, formats.data);
  Tick();
  OPCHANDLE handles[] = {ha, hro};
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->SetActiveState(2, handles, FALSE, &errors), S_OK);
  FreeTaskMemory(errors);
  DWORD transaction = 0;
  ASSERT_EQ(io->Refresh(0, OPC_DS_DEVICE, &transaction), S_OK);
  EXPECT_NE(transaction, 0u);
  Tick();
  EXPECT_EQ(plain.count(), 1u);
}

}  // namespace
}  // namespace orv::test
