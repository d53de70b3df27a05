// A 2.0 client's data path end to end: the group's connection point, the
// data changes of the scan through IOPCDataCallback, and synchronous reads
// and writes through IOPCSyncIO.
#include <gtest/gtest.h>

#include <vector>

#include "groups/callback_block.h"
#include "support/data_callback_sink.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

// Exercises one group as a client sees it, with Tick standing in for the server's timer so that
// the moment of sending is under the test's control. A test makes tags, adds them as items to the
// group from SetUp and reaches the group's other interfaces by querying from items. Client calls
// and tag updates leave work behind, Tick turns it into callbacks, and the sink records these for
// the test to read by index. Asynchronous tests therefore advise the sink before they queue
// anything. WriteLog plays the host that is told of client writes, and the last test checks the
// memory layout of the callback arguments without a server.
class DataIoTest : public OpcClientTest {
 protected:
  void SetUp() override {
    OpcClientTest::SetUp();
    items = AddGroup(OLESTR("g"), kServerRate, &groupServerHandle);
  }

  // FindConnectionPoint hands over a reference, which is passed to Keep and not released here. The
  // check is an EXPECT because ASSERT can only be used in functions that return void.
  IConnectionPoint* Point() {
    auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    return Keep(point);
  }

  // The cookie is needed only by a test that unadvises, so many callers drop it.
  DWORD Advise(DataCallbackSink& sink) {
    DWORD cookie = 0;
    EXPECT_EQ(Point()->Advise(&sink, &cookie), S_OK);
    return cookie;
  }

  // Members, so that they outlive the groups that hold them.
  DataCallbackSink sink;
  // Exists to be refused while the first sink is connected.
  DataCallbackSink second;
  IOPCItemMgt* items = nullptr;
  OPCHANDLE groupServerHandle = 0;
};

TEST_F(DataIoTest, TheGroupsPointTakesOneDataCallback) {
  IConnectionPoint* point = Point();
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IOPCDataCallback));
  auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
  IConnectionPoint* other = nullptr;
  // The group offers no shutdown point, since in OPC shutdown notices belong to the server object.
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &other), E_NOINTERFACE);

  DWORD cookie = 0;
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  // A valid COM object that is not an IOPCDataCallback gets a different error from a null pointer.
  IUnknown* notACallback = Query<IUnknown>(server, IID_IUnknown);
  EXPECT_EQ(point->Advise(notACallback, &cookie), CONNECT_E_CANNOTCONNECT);
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(point->Advise(&second, &cookie), CONNECT_E_ADVISELIMIT);
  // A refused sink must not keep a reference, or it would never be let go.
  EXPECT_EQ(second.refs, 0u);
  // An unknown cookie is refused and leaves the connection as it was, which the successful
  // Unadvise(1) after it shows.
  EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(1), S_OK);
  // Unadvise gives the reference back before it returns, not at the next tick.
  EXPECT_EQ(sink.refs, 0u);
  EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
}

TEST_F(DataIoTest, DataChangesCarryExactlyTheChangedItems) {
  MakeTag(OLESTR("A"), Value::R4(1));
  const DWORD b = MakeTag(OLESTR("B"), Value::R4(2));
  MakeTag(OLESTR("C"), Value::R4(3));
  AddItem(items, OLESTR("A"), 11);
  AddItem(items, OLESTR("B"), 12);
  AddItem(items, OLESTR("C"), 13);
  Tick();  // no sink yet: the new items keep their marks
  Advise(sink);
  Tick();
  ASSERT_EQ(sink.count(), 1u);
  {
    const CallbackRecord& first = sink.at(0);
    EXPECT_EQ(first.kind, CallbackKind::kDataChange);
    // Transaction ID 0 marks a change the scan sent by itself; a refresh carries the ID the client
    // gave.
    EXPECT_EQ(first.transactionId, 0u);
    ASSERT_EQ(first.items.size(), 3u) << "every item goes once the client listens";
    EXPECT_EQ(first.items[2].clientHandle, 13u);
    EXPECT_EQ(first.items[2].value.fltVal, 3.0f);
  }
  Tick();
  EXPECT_EQ(sink.count(), 1u) << "nothing changed, nothing sent";

  // The two halves differ, so a timestamp that was swapped or replaced by the current time would
  // fail the checks below.
  FILETIME stamp{0x12345678, 0x01D00000};
  VARIANT value = Value::R4(20).arg();
  ASSERT_TRUE(UpdateTagWithTimeStamp(b, value, 0x00D8, stamp));
  Tick();
  ASSERT_EQ(sink.count(), 2u);
  const CallbackRecord& change = sink.at(1);
  ASSERT_EQ(change.items.size(), 1u);
  EXPECT_EQ(change.items[0].clientHandle, 12u);
  EXPECT_EQ(change.items[0].value.vt, VT_R4);
  EXPECT_EQ(change.items[0].value.fltVal, 20.0f);
  EXPECT_EQ(change.items[0].quality, 0x00D8);
  EXPECT_EQ(change.items[0].timestamp.dwLowDateTime, stamp.dwLowDateTime);
  EXPECT_EQ(change.items[0].timestamp.dwHighDateTime, stamp.dwHighDateTime);
  EXPECT_EQ(change.items[0].error, S_OK);
  // The two master results are separate: quality 0x00D8 turns masterQuality into S_FALSE, while
  // masterError stays S_OK because no item failed.
  EXPECT_EQ(change.masterQuality, S_FALSE) << "a quality other than plain good";
  EXPECT_EQ(change.masterError, S_OK);
}

// The timestamps reads hand back: a new item's first value carries the time
// it was added, not the tag's own (here the host's, years before); after the
// tag's next update, the tag's. A device read gives the same as the cache.
TEST_F(DataIoTest, ReadsGiveTheItemsTimeFirstThenTheTags) {
  const FILETIME old{0x11111111, 0x01C00000};
  const DWORD tag = MakeTag(OLESTR("Stamped"), Value::R4(1));
  ASSERT_TRUE(UpdateTagWithTimeStamp(tag, Value::R4(2).arg(), 0x00C0, old));
  // Read with the clock the library stamps with (the system time at the tick).
  FILETIME before{}, after{};
  before = orv::CurrentFileTime();
  OPCHANDLE item = AddItem(items, OLESTR("Stamped"));
  after = orv::CurrentFileTime();
  ASSERT_NE(item, 0u);
  auto* sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  const auto stampOf = [&](OPCDATASOURCE source) {
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(sync->Read(source, 1, &item, &states, &errors), S_OK);
    const FILETIME stamp = states != nullptr ? states[0].ftTimeStamp : FILETIME{};
    if (states != nullptr) VariantClear(&states[0].vDataValue);
    FreeTaskMemory(states);
    FreeTaskMemory(errors);
    return (static_cast<uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
  };
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  for (OPCDATASOURCE source : {OPC_DS_CACHE, OPC_DS_DEVICE}) {
    EXPECT_GE(stampOf(source), ticks(before)) << "the time the item was added, source " << source;
    EXPECT_LE(stampOf(source), ticks(after)) << "source " << source;
  }
  const FILETIME host{0x22222222, 0x01D00000};
  ASSERT_TRUE(UpdateTagWithTimeStamp(tag, Value::R4(3).arg(), 0x00C0, host));
  for (OPCDATASOURCE source : {OPC_DS_CACHE, OPC_DS_DEVICE})
    EXPECT_EQ(stampOf(source), ticks(host)) << "the tag's, source " << source;
}

TEST_F(DataIoTest, ACallbackMayUnadviseAndRemoveItsGroup) {
  MakeTag(OLESTR("A"));
  AddItem(items, OLESTR("A"), 1);
  IConnectionPoint* point = Point();
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  // Runs inside Tick, in the middle of the server's own call to the sink. The server must
  // therefore hold its own reference to the sink during the call and cope with the group being
  // removed before the call returns. The removal is forced because the fixture still holds
  // interfaces of the group.
  sink.onDataChange = [&] {
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(server->RemoveGroup(groupServerHandle, TRUE), S_OK);
  };
  Tick();
  EXPECT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.refs, 0u) << "the call's own reference went after the call";
  // A second tick shows that the removed group sends nothing more.
  Tick();
  EXPECT_EQ(sink.count(), 1u);
}

// ---------------------------------------------------------------------------
// IOPCSyncIO

TEST_F(DataIoTest, SyncReadsServeTheCacheWithTheOutOfServiceRule) {
  MakeTag(OLESTR("A"), Value::R4(12.5f));
  const OPCHANDLE a = AddItem(items, OLESTR("A"), 7);
  auto* io = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  // The bad handle sits between two good ones, so the results must stay in the order of the
  // request. One failure among three gives S_FALSE, and the other two are still read.
  OPCHANDLE handles[] = {a, a + 1000, a};
  OPCITEMSTATE* states = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->Read(OPC_DS_DEVICE, 3, handles, &states, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(states[0].hClient, 7u);
  EXPECT_EQ(states[0].vDataValue.fltVal, 12.5f);
  EXPECT_EQ(states[0].wQuality, 0x00C0);
  // The failed entry comes back zeroed with an empty VARIANT, which is why the loop below can
  // clear all three without looking at errors.
  EXPECT_EQ(states[1].hClient, 0u);
  EXPECT_EQ(states[1].vDataValue.vt, VT_EMPTY);
  // The client owns what the VARIANTs hold, so they are cleared before the array around them is
  // freed.
  for (int i = 0; i < 3; ++i) VariantClear(&states[i].vDataValue);
  FreeTaskMemory(states);
  FreeTaskMemory(errors);

  auto* state = Query<IOPCGroupStateMgt>(items, IID_IOPCGroupStateMgt);
  BOOL inactive = FALSE;
  DWORD revised = 0;
  // A null argument leaves that setting alone, so this changes only the active flag.
  ASSERT_EQ(state->SetState(nullptr, &revised, &inactive, nullptr, nullptr, nullptr, nullptr), S_OK);
  for (OPCDATASOURCE source : {OPC_DS_CACHE, OPC_DS_DEVICE}) {
    ASSERT_EQ(io->Read(source, 1, handles, &states, &errors), S_OK);
    // With the group inactive, a cache read reports 0x001C in place of the tag's quality, while a
    // device read still gives 0x00C0.
    EXPECT_EQ(states[0].wQuality, source == OPC_DS_CACHE ? 0x001C : 0x00C0);
    EXPECT_EQ(states[0].vDataValue.fltVal, 12.5f) << "the value still comes";
    VariantClear(&states[0].vDataValue);
    FreeTaskMemory(states);
    FreeTaskMemory(errors);
  }
  EXPECT_EQ(io->Read(OPC_DS_CACHE, 0, handles, &states, &errors), E_INVALIDARG);
  // errors still held the pointer freed in the loop above, so null here shows that the failing
  // call cleared it and a client will not free it twice.
  EXPECT_EQ(errors, nullptr);
}

// The notification is a plain function pointer with no room for context, so the log is static. It
// owns the VARIANTs it holds, and Clear has to run between cases to release them.
struct WriteLog {
  static std::vector<VARIANT>& seen() {
    static std::vector<VARIANT> values;
    return values;
  }
  // Receives only the tag's handle and reads the value back, so the log shows what the tag holds
  // after the write, including its type, and not what the client sent.
  static void CALLBACK Record(DWORD handle) {
    VARIANT value;
    VariantInit(&value);
    ReadTag(handle, &value);
    // The VARIANT is copied bit by bit and its contents now belong to the log, so it is not
    // cleared here.
    seen().push_back(value);
  }
  static void Clear() {
    // Emptying the vector alone would drop the structures without freeing strings or other
    // contents.
    for (VARIANT& v : seen()) VariantClear(&v);
    seen().clear();
  }
};

struct WriteCase {
  const char* name;
  // Whether a written value is converted to the tag's type first: VT_I4 5 written to a VT_R4 tag
  // is stored as VT_R4 with TRUE and as VT_I4 with FALSE.
  BOOL convert;
  bool writable;
  // A reference, so the Value must outlive the table; the test declares both of its values before
  // the cases.
  const Value& written;
  // Expected for the first handle only; the second handle in the write is invalid in all the
  // cases.
  HRESULT error;
  VARTYPE stored;  // the tag's type after the write; VT_EMPTY when the host is not called
};

TEST_F(DataIoTest, SyncWritesReachTheCacheTheTagAndTheHost) {
  const Value five = Value::I4(5);
  const Value text = Value::Str(OLESTR("abc"));
  const WriteCase cases[] = {
      {"converted", TRUE, true, five, S_OK, VT_R4},
      {"as sent", FALSE, true, five, S_OK, VT_I4},
      {"read-only", TRUE, false, five, OPC_E_BADRIGHTS, VT_EMPTY},
      {"not convertible", TRUE, true, text, DISP_E_TYPEMISMATCH, VT_EMPTY},
  };
  auto* io = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  int n = 0;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog::Clear();
    ASSERT_TRUE(EnableWriteNotification(WriteLog::Record, c.convert));
    WCHAR name[] = {OLESTR('T'), static_cast<WCHAR>(OLESTR('a') + n++), 0};
    MakeTag(name, Value::R4(0), c.writable);
    const OPCHANDLE handle = AddItem(items, name, 3);
    Tick();  // sends the new item's first value
    OPCHANDLE handles[] = {handle, 0xFFFFFF};
    VARIANT values[] = {c.written.arg(), Value::I4(1).arg()};
    const VARIANT before = values[0];
    HRESULT* errors = nullptr;
    ASSERT_EQ(io->Write(2, handles, values, &errors), S_FALSE);
    EXPECT_EQ(errors[0], c.error);
    EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
    FreeTaskMemory(errors);
    EXPECT_EQ(values[0].vt, before.vt) << "the client's value is left as it sent it";
    if (c.stored == VT_EMPTY) {
      EXPECT_TRUE(WriteLog::seen().empty());
    } else {
      ASSERT_EQ(WriteLog::seen().size(), 1u);
      EXPECT_EQ(WriteLog::seen()[0].vt, c.stored);
    }
  }
  WriteLog::Clear();
  EnableWriteNotification(nullptr, TRUE);
}

// A write goes to the tag the item was made for, by its handle: once that
// tag is removed, a tag made again under the same name is another tag and
// takes none of the item's writes.
TEST_F(DataIoTest, AWriteReachesOnlyTheTagItsItemFollows) {
  const DWORD first = MakeTag(OLESTR("Line.Speed"), Value::R4(0));
  const OPCHANDLE item = AddItem(items, OLESTR("Line.Speed"), 3);
  ASSERT_TRUE(RemoveTag(first));
  const DWORD second = MakeTag(OLESTR("Line.Speed"), Value::R4(1));
  ASSERT_NE(second, first);
  WriteLog::Clear();
  ASSERT_TRUE(EnableWriteNotification(WriteLog::Record, TRUE));
  auto* io = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  OPCHANDLE handles[] = {item};
  VARIANT values[] = {Value::R4(7).arg()};
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->Write(1, handles, values, &errors), S_OK);  // the item's own cache takes it
  FreeTaskMemory(errors);
  EXPECT_TRUE(WriteLog::seen().empty());
  Value now;
  ASSERT_TRUE(ReadTag(second, now.out()));
  EXPECT_EQ(now.get().fltVal, 1.0f);
  WriteLog::Clear();
  EnableWriteNotification(nullptr, TRUE);
}

TEST_F(DataIoTest, AWrittenValueGoesWithTheNextDataChange) {
  MakeTag(OLESTR("A"), Value::R4(0));
  const OPCHANDLE a = AddItem(items, OLESTR("A"), 4);
  Advise(sink);
  // Sends the item's first value, so that the second record can only come from the write.
  Tick();
  auto* io = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  VARIANT five = Value::I4(5).arg();
  HRESULT* errors = nullptr;
  // Write takes a non-const handle pointer, hence the cast. The client sends VT_I4 5 and gets 5.0
  // back as VT_R4, the tag's type.
  ASSERT_EQ(io->Write(1, const_cast<OPCHANDLE*>(&a), &five, &errors), S_OK);
  FreeTaskMemory(errors);
  Tick();
  ASSERT_EQ(sink.count(), 2u);
  const CallbackRecord& change = sink.at(1);
  // The client's own write counts as a change and is sent back to it like an update from the host.
  ASSERT_EQ(change.items.size(), 1u);
  EXPECT_EQ(change.items[0].value.vt, VT_R4);
  EXPECT_EQ(change.items[0].value.fltVal, 5.0f);
}

// ---------------------------------------------------------------------------
// IOPCAsyncIO2

TEST_F(DataIoTest, AsyncCallsWithoutASinkAreRefused) {
  MakeTag(OLESTR("A"));
  OPCHANDLE a = AddItem(items, OLESTR("A"), 1);
  auto* io = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  DWORD cancel = 0;
  HRESULT* errors = nullptr;
  VARIANT value = Value::R4(1).arg();
  BOOL enable = FALSE;
  EXPECT_EQ(io->Read(1, &a, 1, &cancel, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->Write(1, &a, &value, 1, &cancel, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->Refresh2(OPC_DS_CACHE, 1, &cancel), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->SetEnable(FALSE), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->GetEnable(&enable), CONNECT_E_NOCONNECTION);
  Advise(sink);
  EXPECT_EQ(io->GetEnable(&enable), S_OK);
  // The SetEnable(FALSE) refused above left no trace: a new connection starts enabled.
  EXPECT_EQ(enable, TRUE);
  EXPECT_EQ(io->GetEnable(nullptr), E_INVALIDARG);
}

TEST_F(DataIoTest, TenRequestsWaitForTheNextTickAndTheEleventhIsRefused) {
  MakeTag(OLESTR("A"), Value::R4(4));
  AddItem(items, OLESTR("A"), 9);
  Advise(sink);
  Tick();  // the first data change
  auto* io = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  DWORD first = 0, cancel = 0;
  ASSERT_EQ(io->Refresh2(OPC_DS_CACHE, 100, &first), S_OK);
  // With the refresh above this makes ten requests, transactions 100 to 109, and their cancel IDs
  // run on from the first without gaps.
  for (DWORD i = 1; i < 10; ++i) {
    ASSERT_EQ(io->Refresh2(OPC_DS_CACHE, 100 + i, &cancel), S_OK);
    EXPECT_EQ(cancel, first + i);
  }
  EXPECT_EQ(io->Refresh2(OPC_DS_CACHE, 200, &cancel), E_FAIL);
  EXPECT_EQ(sink.count(), 1u) << "nothing before the tick";
  Tick();
  // One first data change and ten refreshes; the refused eleventh adds nothing.
  ASSERT_EQ(sink.count(), 11u);
  for (DWORD i = 0; i < 10; ++i) {
    // Record 0 is the first data change, so refresh i is at 1 + i and the requests complete in the
    // order they were queued.
    const CallbackRecord& refresh = sink.at(1 + i);
    EXPECT_EQ(refresh.kind, CallbackKind::kDataChange);
    EXPECT_EQ(refresh.transactionId, 100 + i);
    ASSERT_EQ(refresh.items.size(), 1u);
    EXPECT_EQ(refresh.items[0].value.fltVal, 4.0f);
  }
  EXPECT_EQ(io->Refresh2(OPC_DS_CACHE, 300, &cancel), S_OK) << "room again after the tick";
}

TEST_F(DataIoTest, ReadsWritesAndCancelsCompleteAtTheNextTick) {
  MakeTag(OLESTR("A"), Value::R4(1));
  MakeTag(OLESTR("RO"), Value::R4(2), FALSE);
  OPCHANDLE a = AddItem(items, OLESTR("A"), 21);
  OPCHANDLE ro = AddItem(items, OLESTR("RO"), 22);
  Advise(sink);
  Tick();
  auto* io = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  DWORD readCancel = 0, cancelled = 0, writeCancel = 0, badCancel = 0;
  HRESULT* errors = nullptr;

  OPCHANDLE bad[] = {a, 0xFFFFFF, ro};
  // Unlike a synchronous read, one bad handle refuses the whole request: the two good items are
  // not queued either, and errors says which handle was at fault.
  ASSERT_EQ(io->Read(3, bad, 5, &badCancel, &errors), S_FALSE);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  FreeTaskMemory(errors);
  EXPECT_EQ(io->Cancel2(badCancel), E_FAIL) << "nothing was queued";

  // The items are named in the reverse of the order they were added in, so the completion shows
  // that results follow the request.
  OPCHANDLE both[] = {ro, a};
  ASSERT_EQ(io->Read(2, both, 6, &readCancel, &errors), S_OK);
  FreeTaskMemory(errors);
  ASSERT_EQ(io->Read(1, both, 7, &cancelled, &errors), S_OK);
  FreeTaskMemory(errors);
  // Cancelling does not remove the request silently; the client gets a cancel completion in its
  // place at the tick.
  EXPECT_EQ(io->Cancel2(cancelled), S_OK);
  VARIANT values[] = {Value::R4(8).arg(), Value::R4(9).arg()};
  ASSERT_EQ(io->Write(2, both, values, 8, &writeCancel, &errors), S_OK);
  // The read-only item passes at this point, and its OPC_E_BADRIGHTS appears only in the write
  // completion.
  EXPECT_EQ(errors[0], S_OK) << "store results come with the completion";
  FreeTaskMemory(errors);

  Tick();
  // The first data change, three completions and one more data change make five. Only A was
  // stored, since RO refused its value.
  ASSERT_EQ(sink.count(), 1u + 3 + 1) << "read, cancel, write, then the written item's data change";
  const CallbackRecord& read = sink.at(1);
  EXPECT_EQ(read.kind, CallbackKind::kReadComplete);
  EXPECT_EQ(read.transactionId, 6u);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].clientHandle, 22u);
  EXPECT_EQ(read.items[1].clientHandle, 21u);
  EXPECT_EQ(sink.at(2).kind, CallbackKind::kCancelComplete);
  EXPECT_EQ(sink.at(2).transactionId, 7u);
  const CallbackRecord& write = sink.at(3);
  EXPECT_EQ(write.kind, CallbackKind::kWriteComplete);
  EXPECT_EQ(write.transactionId, 8u);
  // One of the two items failed, which is enough to make the master error S_FALSE.
  EXPECT_EQ(write.masterError, S_FALSE);
  ASSERT_EQ(write.items.size(), 2u);
  EXPECT_EQ(write.items[0].error, OPC_E_BADRIGHTS);
  EXPECT_EQ(write.items[1].error, S_OK);
  EXPECT_EQ(write.items[1].clientHandle, 21u);
  EXPECT_EQ(io->Cancel2(cancelled), E_FAIL) << "already completed";
}

TEST_F(DataIoTest, DisabledDataChangesWaitButCompletionsGo) {
  const DWORD tag = MakeTag(OLESTR("A"), Value::R4(1));
  AddItem(items, OLESTR("A"), 1);
  Advise(sink);
  auto* io = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  // Disabled before the first tick, so even the new item's first value is held back.
  ASSERT_EQ(io->SetEnable(FALSE), S_OK);
  DWORD cancel = 0;
  ASSERT_EQ(io->Refresh2(OPC_DS_CACHE, 42, &cancel), S_OK);
  ASSERT_TRUE(UpdateTag(tag, Value::R4(2).arg(), 0x00C0));
  Tick();
  // A second tick shows that the waiting change is held for as long as callbacks are disabled, not
  // just delayed by one tick.
  Tick();
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.at(0).transactionId, 42u) << "only the refresh";
  ASSERT_EQ(io->SetEnable(TRUE), S_OK);
  Tick();
  ASSERT_EQ(sink.count(), 2u);
  EXPECT_EQ(sink.at(1).transactionId, 0u);
  // The held change goes out once with the current value 2; the earlier value 1 is never sent as a
  // data change of its own.
  EXPECT_EQ(sink.at(1).items[0].value.fltVal, 2.0f);
}

TEST_F(DataIoTest, ADeadClientsSinkIsDropped) {
  MakeTag(OLESTR("A"));
  AddItem(items, OLESTR("A"), 1);
  // Set before Advise so that the very first callback already returns the failure.
  sink.result = RPC_E_SERVER_DIED;
  Advise(sink);
  Tick();
  EXPECT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.refs, 0u) << "released, never called again";
  auto* io = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  // The group is back in the state it had before Advise, so the client would have to connect
  // again.
  EXPECT_EQ(io->SetEnable(TRUE), CONNECT_E_NOCONNECTION);
}

// A library thread reaches the sink of a client in another process through
// COM; once that client is gone each call answers RPC_E_WRONG_THREAD. After
// calls that reached the client, that drops the sink at the next tick.
TEST_F(DataIoTest, WrongThreadAfterCallsThatReachedTheClientDropsItsSink) {
  const DWORD tag = MakeTag(OLESTR("A"));
  AddItem(items, OLESTR("A"), 1);
  Advise(sink);
  Tick();
  ASSERT_EQ(sink.count(), 1u);
  sink.result = RPC_E_WRONG_THREAD;
  ASSERT_TRUE(UpdateTag(tag, Value::R4(2).arg(), kQualityGood));
  Tick();
  EXPECT_EQ(sink.count(), 2u);
  EXPECT_EQ(sink.refs, 0u) << "released, never called again";
  ASSERT_TRUE(UpdateTag(tag, Value::R4(3).arg(), kQualityGood));
  Tick();
  EXPECT_EQ(sink.count(), 2u);
}

// ---------------------------------------------------------------------------
// The argument block

TEST(CallbackBlockLayout, EachArrayIsAlignedAndAsLongAsItsElements) {
  // Odd counts need padding: three 4-byte handles take 12 bytes, and the VARIANTs after them must
  // start at a multiple of 8. With two handles the 8 bytes already fit.
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
    CallbackBlockLayout layout;
    ASSERT_TRUE(LayOutCallbackBlock(n, &layout));
    EXPECT_EQ(layout.clientHandles % alignof(OPCHANDLE), 0u);
    EXPECT_EQ(layout.values % alignof(VARIANT), 0u);
    EXPECT_EQ(layout.timestamps % alignof(FILETIME), 0u);
    EXPECT_EQ(layout.errors % alignof(HRESULT), 0u);
    // These checks allow a gap for alignment but no overlap between neighbouring arrays.
    EXPECT_GE(layout.values, layout.clientHandles + n * sizeof(OPCHANDLE));
    EXPECT_GE(layout.qualities, layout.values + n * sizeof(VARIANT));
    EXPECT_GE(layout.timestamps, layout.qualities + n * sizeof(WORD));
    EXPECT_GE(layout.errors, layout.timestamps + n * sizeof(FILETIME));
    // The errors come last, so the block ends exactly where they end, with no padding behind them.
    EXPECT_EQ(layout.total, layout.errors + n * sizeof(HRESULT));
  }
  CallbackBlockLayout layout;
  // The handles alone would take about half of the address range and still fit; it is the
  // VARIANTs, at 16 bytes or more each, that overflow size_t. The layout has to report this and
  // not wrap round to a small total.
  EXPECT_FALSE(LayOutCallbackBlock(SIZE_MAX / 8, &layout)) << "a size that does not fit";
}

}  // namespace
}  // namespace orv::test
