// A DA 1.0 client's subscription: IDataObject's advise bookkeeping, the data
// changes the scan sends as streams, a 1.0 and a 2.0 client on one group,
// and the sink's lifetime across a DUnadvise from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/library_state.h"
#include "core/trace.h"
#include "groups/da10_fixture.h"

namespace orv::test {
namespace {

using DataObjectTest = Da10Test;

// RegisterClipboardFormatW hands out numbers from 0xC000 to 0xFFFF, so the lower bound tells these
// formats from predefined ones such as CF_TEXT. Registering a name again gives the number it
// already has, which is how client and server agree on a format without sharing a constant.
TEST_F(DataObjectTest, TheFormatsAreLearntByNameAndDistinct) {
  EXPECT_GE(formats.data, 0xC000);
  EXPECT_GE(formats.dataWithTime, 0xC000);
  EXPECT_GE(formats.writeComplete, 0xC000);
  EXPECT_NE(formats.data, formats.dataWithTime);
  EXPECT_NE(formats.data, formats.writeComplete);
  EXPECT_NE(formats.dataWithTime, formats.writeComplete);
  EXPECT_EQ(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATA")), formats.data) << "stable";
}

// Each row of the table spoils one argument of an otherwise acceptable call, so the expected code
// can come from that argument alone. The second half then fills the slots of two formats, tries to
// fill one twice, and empties both.
TEST_F(DataObjectTest, DAdviseRefusesBadArgumentsWithoutKeepingTheSink) {
  AdviseSink other;
  // A live COM object that does not offer IAdviseSink, passed through a cast. DAdvise may call
  // only its IUnknown methods until QueryInterface has answered; any further method would run
  // through the wrong vtable.
  IUnknown* notASink = Query<IUnknown>(server, IID_IUnknown);
  struct Case {
    const char* name;
    bool format;
    CLIPFORMAT cf;
    DWORD tymed;
    IAdviseSink* sink;
    bool connection;
    HRESULT expected;
  };
  const Case cases[] = {
      {"null FORMATETC", false, formats.data, TYMED_HGLOBAL, &other, true, E_POINTER},
      {"null sink", true, formats.data, TYMED_HGLOBAL, nullptr, true, E_POINTER},
      {"null connection", true, formats.data, TYMED_HGLOBAL, &other, false, E_POINTER},
      {"no format", true, 0, TYMED_HGLOBAL, &other, true, DV_E_FORMATETC},
      {"a standard format", true, 1 /* CF_TEXT */, TYMED_HGLOBAL, &other, true, DV_E_FORMATETC},
      {"another registered format", true, static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("Other"))),
       TYMED_HGLOBAL, &other, true, DV_E_FORMATETC},
      {"a stream medium", true, formats.data, TYMED_ISTREAM, &other, true, DV_E_TYMED},
      {"not an advise sink", true, formats.data, TYMED_HGLOBAL, reinterpret_cast<IAdviseSink*>(notASink),
       true, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    FORMATETC f = Format(c.cf, c.tymed);
    // The 99 makes a zero afterwards prove that the refused call wrote the connection itself. The
    // row with a null connection pointer cannot write it and is left out of that check.
    DWORD connection = 99;
    EXPECT_EQ(data->DAdvise(c.format ? &f : nullptr, 0, c.sink, c.connection ? &connection : nullptr),
              c.expected)
        << c.name;
    if (c.connection) {
      EXPECT_EQ(connection, 0u) << c.name;
    }
  }
  EXPECT_EQ(other.refs, 0u);

  // One sink per format; the connection is the format's number.
  EXPECT_EQ(Advise(plain, formats.data), formats.data);
  // `plain` already holds this format, so a second sink is turned away and does not replace it.
  // All arguments are valid this time, so the reference count is checked again for this later
  // refusal.
  FORMATETC f = Format(formats.data);
  DWORD connection = 0;
  EXPECT_EQ(data->DAdvise(&f, 0, &other, &connection), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(other.refs, 0u);
  EXPECT_EQ(Advise(timed, formats.dataWithTime), formats.dataWithTime) << "the other format is free";

  // writeComplete is a valid format but has no sink here. formats.data + 0x10000 has the same low
  // 16 bits as a live connection, so it would be found if the DWORD were cut to a CLIPFORMAT
  // before the comparison.
  for (DWORD unknown : {DWORD{0}, DWORD{1}, DWORD{formats.writeComplete}, DWORD{formats.data} + 0x10000u})
    EXPECT_EQ(data->DUnadvise(unknown), OLE_E_NOCONNECTION) << unknown;
  EXPECT_EQ(data->DUnadvise(formats.data), S_OK);
  EXPECT_EQ(plain.refs, 0u);
  EXPECT_EQ(data->DUnadvise(formats.data), OLE_E_NOCONNECTION);
  EXPECT_EQ(data->DUnadvise(formats.dataWithTime), S_OK);
  EXPECT_EQ(timed.refs, 0u);
}

TEST_F(DataObjectTest, TheOtherMethodsAreNotOffered) {
  FORMATETC f = Format(formats.data);
  STGMEDIUM medium{};
  FORMATETC out{};
  // Any non-null address will do: it is not used as an enumerator, and only shows that the
  // refusing method sets its output pointer to null.
  IEnumFORMATETC* formatsEnum = reinterpret_cast<IEnumFORMATETC*>(&f);
  IEnumSTATDATA* advises = reinterpret_cast<IEnumSTATDATA*>(&f);
  EXPECT_EQ(data->GetData(&f, &medium), E_NOTIMPL);
  EXPECT_EQ(data->GetDataHere(&f, &medium), E_NOTIMPL);
  EXPECT_EQ(data->QueryGetData(&f), E_NOTIMPL);
  EXPECT_EQ(data->GetCanonicalFormatEtc(&f, &out), E_NOTIMPL);
  EXPECT_EQ(data->SetData(&f, &medium, FALSE), E_NOTIMPL);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, &formatsEnum), E_NOTIMPL);
  EXPECT_EQ(formatsEnum, nullptr);
  EXPECT_EQ(data->EnumDAdvise(&advises), E_NOTIMPL);
  EXPECT_EQ(advises, nullptr);
}

TEST_F(DataObjectTest, DataChangesGoToBothFormatsTimeFirst) {
  const DWORD a = MakeTag(OLESTR("A"), Value::R8(1.5));
  MakeTag(OLESTR("B"), Value::R8(2.5));
  MakeTag(OLESTR("C"), Value::R8(3.5));
  AddItem(items, OLESTR("A"), 11);
  AddItem(items, OLESTR("B"), 12);
  AddItem(items, OLESTR("C"), 13);
  std::vector<size_t> order;
  timed.onDataChange = [&] { order.push_back(1); };
  plain.onDataChange = [&] { order.push_back(2); };
  // The sinks are advised in the opposite order to the one expected, so {1, 2} cannot result from
  // the order of the DAdvise calls.
  Advise(plain, formats.data);
  Advise(timed, formats.dataWithTime);
  Tick();
  ASSERT_EQ(timed.count(), 1u);
  ASSERT_EQ(plain.count(), 1u);
  EXPECT_EQ(order, (std::vector<size_t>{1, 2}));
  const opc_stream::DataStream withTime = DataStreamAt(timed, 0, formats.dataWithTime);
  const opc_stream::DataStream without = DataStreamAt(plain, 0, formats.data);
  // With time, 20 bytes of group header, 3 item headers of 20 and 3 values of 16 make 128. Without
  // it an item header is 12 bytes, and 20 + 36 + 48 is 104.
  EXPECT_EQ(withTime.size, 128u);
  EXPECT_EQ(without.size, 104u);
  for (const opc_stream::DataStream* stream : {&withTime, &without}) {
    EXPECT_EQ(stream->groupClientHandle, kGroupClientHandle);
    EXPECT_EQ(stream->transactionId, 0u);
    ASSERT_EQ(stream->items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(stream->items[i].clientHandle, 11 + i);
      EXPECT_EQ(stream->items[i].quality, kQualityGood);
      EXPECT_EQ(stream->items[i].value.type, VT_R8);
      EXPECT_EQ(stream->items[i].value.as<double>(), 1.5 + static_cast<double>(i));
    }
  }

  Tick();
  EXPECT_EQ(timed.count(), 1u) << "the marks were cleared";
  // The two halves differ, so swapping them would show: the stream's 64-bit time must be
  // 0x01D0000189ABCDEF, with the high word on top.
  FILETIME stamp{0x89ABCDEF, 0x01D00001};
  ASSERT_TRUE(UpdateTagWithTimeStamp(a, Value::R8(9.25).arg(), 0x0040, stamp));
  Tick();
  ASSERT_EQ(timed.count(), 2u);
  const opc_stream::DataStream change = DataStreamAt(timed, 1, formats.dataWithTime);
  // Only A was updated; B and C must not come along with their old values.
  ASSERT_EQ(change.items.size(), 1u);
  EXPECT_EQ(change.items[0].clientHandle, 11u);
  EXPECT_EQ(change.items[0].quality, 0x0040);
  EXPECT_EQ(change.items[0].timestamp, (uint64_t{0x01D00001} << 32) | 0x89ABCDEF);
  EXPECT_EQ(change.items[0].value.as<double>(), 9.25);
  EXPECT_EQ(plain.count(), 2u);
}

TEST_F(DataObjectTest, ARequestedTypeThatFailsGoesUnconvertedWithQualityBad) {
  // The requested type converts when the item is added, and no longer
  // after the host's next value.
  const DWORD tag = MakeTag(OLESTR("S"), Value::Str(OLESTR("12")));
  OPCITEMDEF def = Definition(OLESTR("S"), 5, VT_I2);
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->AddItems(1, &def, &results, &errors), S_OK);
  FreeTaskMemory(results);
  FreeTaskMemory(errors);
  ASSERT_TRUE(UpdateTag(tag, Value::Str(OLESTR("not a number")).arg(), kQualityGood));
  Advise(plain, formats.data);
  Tick();
  ASSERT_EQ(plain.count(), 1u);
  const opc_stream::DataStream stream = DataStreamAt(plain, 0, formats.data);
  ASSERT_EQ(stream.items.size(), 1u);
  EXPECT_EQ(stream.items[0].quality, kQualityBad);
  EXPECT_EQ(stream.items[0].value.type, VT_BSTR);
  EXPECT_EQ(stream.items[0].value.text, u"not a number");
}

TEST_F(DataObjectTest, AOneAndATwoClientOnOneGroupEachGetEveryChangeOnce) {
  const DWORD a = MakeTag(OLESTR("A"), Value::I4(1));
  AddItem(items, OLESTR("A"), 21);
  Advise(timed, formats.dataWithTime);
  AdviseCallback(callback);
  Tick();
  ASSERT_EQ(timed.count(), 1u);
  ASSERT_EQ(callback.count(), 1u);
  ASSERT_TRUE(UpdateTag(a, Value::I4(2).arg(), kQualityGood));
  Tick();
  // The second scan follows no update, so the counts of 2 also show that neither client is sent
  // the same change twice.
  Tick();
  ASSERT_EQ(timed.count(), 2u);
  ASSERT_EQ(callback.count(), 2u);
  EXPECT_EQ(DataStreamAt(timed, 1, formats.dataWithTime).items.at(0).value.as<LONG>(), 2);
  EXPECT_EQ(callback.at(1).items.at(0).value.lVal, 2);

  // A 2.0 refresh reaches both: the stream with the client's transaction ID.
  auto* io2 = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  DWORD cancel = 0;
  ASSERT_EQ(io2->Refresh2(OPC_DS_CACHE, 555, &cancel), S_OK);
  // And a 1.0 read reaches both: the callback with the group's transaction ID.
  const DWORD read = Read10({1});
  // Refresh2 took its cancel ID just before, so a read numbered from the same counter comes out
  // exactly one higher.
  EXPECT_EQ(read, cancel + 1) << "one counter for both interfaces";
  Tick();
  // Two streams from data changes, one for the refresh and one for the read. The requests are
  // answered in the order they were made, hence index 2 for the refresh and 3 for the read.
  ASSERT_EQ(timed.count(), 4u);
  EXPECT_EQ(DataStreamAt(timed, 2, formats.dataWithTime).transactionId, 555u);
  EXPECT_EQ(DataStreamAt(timed, 3, formats.dataWithTime).transactionId, read);
  ASSERT_EQ(callback.count(), 4u);
  EXPECT_EQ(callback.at(2).transactionId, 555u);
  EXPECT_EQ(callback.at(3).kind, CallbackKind::kReadComplete);
  EXPECT_EQ(callback.at(3).transactionId, read);
}

// A tag that changes while a due scan is sending (here from inside the 1.0
// sink's call, as another host thread may at that moment) is sent to both
// clients, now or at the next due scan: the 2.0 send never clears a change
// that the 1.0 streams did not carry.
TEST_F(DataObjectTest, AChangeDuringTheStreamsReachesTheOneClientToo) {
  const DWORD a = MakeTag(OLESTR("A"), Value::I4(1));
  const DWORD b = MakeTag(OLESTR("B"), Value::I4(1));
  AddItem(items, OLESTR("A"), 21);
  AddItem(items, OLESTR("B"), 22);
  Advise(plain, formats.data);
  AdviseCallback(callback);
  Tick();
  ASSERT_EQ(plain.count(), 1u);
  bool updatedB = false;
  // The hook runs for every stream this sink receives. Without the flag, the stream that carries B
  // would update B once more.
  plain.onDataChange = [&] {
    if (updatedB) return;
    updatedB = true;
    EXPECT_TRUE(UpdateTag(b, Value::I4(7).arg(), kQualityGood));
  };
  ASSERT_TRUE(UpdateTag(a, Value::I4(2).arg(), kQualityGood));
  // The first scan sends A, and the hook changes B in the middle of it. B may travel in that scan
  // or wait for the next, so a second scan runs before either client is judged.
  Tick();
  Tick();
  // The hook refers to locals of this test and must not stay on the fixture's sink once they are
  // gone.
  plain.onDataChange = nullptr;
  ASSERT_TRUE(updatedB);
  bool oneClientGotB = false;
  // Record 0 was sent before B became 7, so the search starts behind it.
  for (size_t i = 1; i < plain.count(); ++i) {
    for (const auto& item : DataStreamAt(plain, i, formats.data).items)
      oneClientGotB |= item.clientHandle == 22 && item.value.as<LONG>() == 7;
  }
  bool twoClientGotB = false;
  for (size_t i = 1; i < callback.count(); ++i) {
    for (const auto& item : callback.at(i).items)
      twoClientGotB |= item.clientHandle == 22 && item.value.lVal == 7;
  }
  EXPECT_TRUE(oneClientGotB);
  EXPECT_TRUE(twoClientGotB);
}

// If a connection point container that was merely asked for counted as a 2.0 client, the marks
// could wait for a send without a receiver, and the 1.0 sink would get A again at each scan. Three
// scans with one stream rule that out.
TEST_F(DataObjectTest, AContainerWithoutASinkLeavesNoMarksBehind) {
  MakeTag(OLESTR("A"), Value::I4(1));
  AddItem(items, OLESTR("A"), 1);
  Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);  // asked for, never advised
  Advise(plain, formats.data);
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(plain.count(), 1u) << "an unchanged item is not sent again";
}

// DAdvise sends no initial value by itself: a new sink receives what is still marked at the next
// scan. Here the first scan has used up the new item's mark, so the sink stays silent until the
// tag is updated.
TEST_F(DataObjectTest, AChangeScannedBeforeAnyAdviseIsNotSentLater) {
  const DWORD tag = MakeTag(OLESTR("A"), Value::I4(1));
  AddItem(items, OLESTR("A"), 1);
  Tick();  // the data object is there, with no sink and no 2.0 point: the marks go
  Advise(plain, formats.data);
  Tick();
  EXPECT_EQ(plain.count(), 0u);
  ASSERT_TRUE(UpdateTag(tag, Value::I4(2).arg(), kQualityGood));
  Tick();
  ASSERT_EQ(plain.count(), 1u);
  EXPECT_EQ(DataStreamAt(plain, 0, formats.data).items.at(0).value.as<LONG>(), 2);
}

TEST_F(DataObjectTest, ADUnadviseOnAnotherThreadNeverFreesTheSinkInUse) {
  const DWORD tag = MakeTag(OLESTR("A"));
  AddItem(items, OLESTR("A"), 1);
  Advise(plain, formats.data);
  ULONG refsDuringCall = 0;
  HRESULT unadvised = E_FAIL;
  plain.onDataChange = [&] {
    // A thread in the process's multithreaded apartment, as COM's own
    // threads that carry a client's calls are.
    std::thread other([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      unadvised = data->DUnadvise(formats.data);
      CoUninitialize();
    });
    // Waiting inside the sink's call means DUnadvise must finish while the send is still in
    // progress. If it waited for the send, both threads would stand still for good.
    other.join();
    // DUnadvise has already dropped the subscription's reference, so what is counted here is what
    // keeps the sink alive until its call returns. After the scan the count must be 0.
    refsDuringCall = plain.refs;
  };
  Tick();
  EXPECT_EQ(unadvised, S_OK);
  EXPECT_GE(refsDuringCall, 1u) << "the send's own reference";
  EXPECT_EQ(plain.refs, 0u);
  ASSERT_TRUE(UpdateTag(tag, Value::R4(3).arg(), kQualityGood));
  Tick();
  EXPECT_EQ(plain.count(), 1u);
}

TEST_F(DataObjectTest, TheSinksAreReleasedWithTheGroup) {
  OPCHANDLE handle = 0;
  IOPCItemMgt* other = AddGroup(OLESTR("other"), kServerRate, &handle);
  IDataObject* otherData = nullptr;
  ASSERT_EQ(other->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&otherData)), S_OK);
  FORMATETC f = Format(formats.data);
  DWORD connection = 0;
  ASSERT_EQ(otherData->DAdvise(&f, 0, &plain, &connection), S_OK);
  f = Format(formats.writeComplete);
  ASSERT_EQ(otherData->DAdvise(&f, 0, &writes, &connection), S_OK);
  // The client's references go first, so only the server's own hold keeps the group, and
  // RemoveGroup can end its life at once.
  otherData->Release();
  Drop(other);
  EXPECT_GT(plain.refs, 0u) << "the server's list still holds the group";
  ASSERT_EQ(server->RemoveGroup(handle, FALSE), S_OK);
  EXPECT_EQ(plain.refs, 0u);
  EXPECT_EQ(writes.refs, 0u);
}

// A group that no client references any more is freed by its removal, and
// with it the 1.0 and 2.0 sinks it still holds: their Release is the
// client's code and must run without the global lock.
TEST_F(DataObjectTest, AFreedGroupReleasesItsSinksWithoutTheLock) {
  OPCHANDLE handle = 0;
  IOPCItemMgt* other = AddGroup(OLESTR("other"), kServerRate, &handle);
  IDataObject* otherData = Query<IDataObject>(other, IID_IDataObject);
  FORMATETC f = Format(formats.data);
  DWORD connection = 0;
  ASSERT_EQ(otherData->DAdvise(&f, 0, &plain, &connection), S_OK);
  auto* container = Query<IConnectionPointContainer>(other, IID_IConnectionPointContainer);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&callback, &cookie), S_OK);
  point->Release();
  Drop(container);
  Drop(otherData);
  Drop(other);
  std::atomic<int> releasedUnderLock{0};
  const auto noteLock = [&] {
    if (Library().lock.heldByCurrentThread()) ++releasedUnderLock;
  };
  // Installed only now, so that just the references given up by RemoveGroup are examined, not
  // those dropped while the sinks were being advised.
  plain.onRelease = noteLock;
  callback.onRelease = noteLock;
  ASSERT_EQ(server->RemoveGroup(handle, FALSE), S_OK);
  plain.onRelease = nullptr;
  callback.onRelease = nullptr;
  // Without these two checks, a count of 0 under the lock could also mean that no Release ran at
  // all.
  EXPECT_EQ(plain.refs, 0u);
  EXPECT_EQ(callback.refs, 0u);
  EXPECT_EQ(releasedUnderLock.load(), 0);
}

TEST_F(DataObjectTest, TheTraceShowsTheCallsAndEachStreamSent) {
  const char kFile[] = "orvane-da10-trace-test.log";
  // A file left by an earlier run could already contain the lines searched for below.
  std::remove(kFile);
  ASSERT_TRUE(SetOrvaneTrace(OLESTR("orvane-da10-trace-test.log")));
  MakeTag(OLESTR("A"));
  const OPCHANDLE a = AddItem(items, OLESTR("A"), 1);
  FORMATETC f = Format(formats.dataWithTime);
  DWORD connection = 0;
  EXPECT_EQ(data->DAdvise(&f, 0, nullptr, &connection), E_POINTER);
  Advise(timed, formats.dataWithTime);
  Read10({a});
  EXPECT_EQ(io->Cancel(12345), E_FAIL);
  Tick();
  EXPECT_EQ(data->DUnadvise(formats.dataWithTime), S_OK);
  SetOrvaneTrace(nullptr);
  std::ifstream file(kFile);
  std::stringstream text;
  text << file.rdbuf();
  const std::string trace = text.str();
  // Each line is searched for by itself, so their order is not checked. The callback line includes
  // the format's name, which tells a stream with time from one without.
  for (const char* line : {
           "call IDataObject::DAdvise 0x80004003 E_POINTER",
           "call IDataObject::DAdvise 0x00000000 S_OK",
           "call IOPCAsyncIO::Read 0x00000000 S_OK",
           "call IOPCAsyncIO::Cancel 0x80004005 E_FAIL",
           "callback IAdviseSink::OnDataChange 0x00000000 S_OK OPCSTMFORMATDATATIME",
           "call IDataObject::DUnadvise 0x00000000 S_OK",
       }) {
    EXPECT_NE(trace.find(line), std::string::npos) << "missing: " << line << "\n" << trace;
  }
  std::remove(kFile);
}

}  // namespace
}  // namespace orv::test
