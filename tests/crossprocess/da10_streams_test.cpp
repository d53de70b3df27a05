// A DA 1.0 client in another process: IDataObject and IAdviseSink marshalled
// by the system's ole32 (the blocks as HGLOBAL media), the demo plant's data
// changes arriving as streams, and IOPCAsyncIO's read and write completions.
// Every block is read with the console client's stream reader.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/stack_sink.h"
#include "opc_client/data_stream_reader.h"

namespace orv::xproc {
namespace {

// Records every stream that arrives, read on arrival; calls come on the RPC
// threads of this (multithreaded) test process.
class StreamSink final : public StackSink<IAdviseSink, &IID_IAdviseSink> {
 public:
  // The sink is a member of the fixture, not a counted heap object, so its memory goes whatever
  // references the server still holds. Disconnecting first keeps a late remote call from reaching
  // a destroyed object.
  ~StreamSink() { CoDisconnectObject(this, 0); }

  // Parses the block during the call, since the medium is the caller's and is not kept afterwards.
  // Any format other than the write-completion one is read as a data stream, with timestamps
  // expected only for timeFormat_.
  STDMETHODIMP_(void) OnDataChange(FORMATETC* format, STGMEDIUM* medium) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (format == nullptr || medium == nullptr || medium->tymed != TYMED_HGLOBAL) {
      // Counted instead of asserted here, so that the test thread can see it in its wait
      // conditions and report it.
      ++malformed_;
      return;
    }
    const void* block = GlobalLock(medium->hGlobal);
    // GlobalSize may return more than was asked for at allocation, so the readers get an upper
    // bound, not the stream's exact length.
    const SIZE_T size = GlobalSize(medium->hGlobal);
    // Nothing was locked in this case, so it returns without the GlobalUnlock below.
    if (block == nullptr) {
      ++malformed_;
      return;
    }
    std::string problem;
    if (format->cfFormat == writeFormat_) {
      opc_stream::WriteCompleteStream stream;
      if (opc_stream::ReadWriteCompleteStream(block, size, &stream, &problem)) {
        writes_.push_back(stream);
      } else {
        ++malformed_;
      }
    } else {
      opc_stream::DataStream stream;
      if (opc_stream::ReadDataStream(block, size, format->cfFormat == timeFormat_, &stream, &problem)) {
        data_.push_back(stream);
      } else {
        ++malformed_;
        lastProblem_ = problem;
      }
    }
    GlobalUnlock(medium->hGlobal);
  }
  STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override {}

  // Polls until done() holds or the time is up. done() runs with mutex_ held, so it may look at
  // the recorded streams but must not lock the mutex again, as std::mutex is not recursive. The
  // lock is released before each sleep, or OnDataChange could never record anything.
  template <typename Done>
  bool WaitFor(Done done, DWORD timeoutMs = 15000) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (done()) return true;
      }
      // Tested after done(), so the condition is tried at least once even with a timeout of zero.
      if (GetTickCount64() - start >= timeoutMs) return false;
      Sleep(10);
    }
  }

  // Registered formats are system-wide and keyed by name, so this process and the server get the
  // same number without exchanging it.
  const CLIPFORMAT timeFormat_ =
      static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATATIME")));
  const CLIPFORMAT writeFormat_ =
      static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATWRITECOMPLETE")));
  std::mutex mutex_;
  std::vector<opc_stream::DataStream> data_;
  std::vector<opc_stream::WriteCompleteStream> writes_;
  unsigned malformed_ = 0;
  std::string lastProblem_;
};

class Da10Streams : public PlantServerSuite {
 protected:
  void SetUp() override {
    DWORD revisedRate = 0;
    // The 7 is the group's client handle, which every stream must carry back; the 50 is the
    // requested update rate in milliseconds.
    ASSERT_EQ(server()->AddGroup(OLESTR("Da10"), TRUE, 50, 7, nullptr, nullptr, 0x409, &groupHandle_,
                                 &revisedRate, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(items_.out())),
              S_OK);
    // Advised before the items are added: a scan that finds the data object
    // without a sink clears the marks, and the first stream must carry every
    // item.
    ASSERT_EQ(items_->QueryInterface(IID_IDataObject, data_.out()), S_OK);
    // One connection for each format, both to the same sink, which tells the streams apart by
    // cfFormat.
    for (CLIPFORMAT format : {sink_.timeFormat_, sink_.writeFormat_}) {
      FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      DWORD connection = 0;
      ASSERT_EQ(data_->DAdvise(&wanted, 0, &sink_, &connection), S_OK);
      EXPECT_EQ(connection, format) << "the connection is the format's number, in both processes";
      connections_.push_back(connection);
    }
    OPCITEMDEF definitions[2] = {};
    definitions[0].szItemID = const_cast<LPWSTR>(OLESTR("Plant.Heartbeat"));
    definitions[0].bActive = TRUE;
    definitions[0].hClient = 200;
    definitions[1].szItemID = const_cast<LPWSTR>(OLESTR("Turbine.Pump4.SpeedSetpoint"));
    definitions[1].bActive = TRUE;
    definitions[1].hClient = 201;
    // The heartbeat leaves this field at zero (VT_EMPTY), which asks for the item's own type. Here
    // text is requested, so the type in the stream shows whether the request was honoured.
    definitions[1].vtRequestedDataType = VT_BSTR;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(items_->AddItems(2, definitions, &results, &errors), S_OK);
    // S_OK, unlike S_FALSE, means that no item failed, so both results can be used without looking
    // at errors. The handles are copied before the arrays, which belong to the caller, are freed.
    heartbeat_ = results[0].hServer;
    setpoint_ = results[1].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
  }
  void TearDown() override {
    for (DWORD connection : connections_) {
      EXPECT_EQ(data_->DUnadvise(connection), S_OK);
    }
    data_.reset();
    items_.reset();
    // TearDown also runs after a failed assertion in SetUp; zero then means that there is no group
    // to remove.
    if (groupHandle_ != 0) {
      EXPECT_EQ(server()->RemoveGroup(groupHandle_, FALSE), S_OK);
    }
  }

  OPCHANDLE groupHandle_ = 0, heartbeat_ = 0, setpoint_ = 0;
  Ref<IOPCItemMgt> items_;
  Ref<IDataObject> data_;
  std::vector<DWORD> connections_;
  StreamSink sink_;
};

TEST_F(Da10Streams, DataChangesArriveAsStreams) {
  // Also ends at the first malformed stream, so a bad block is reported at once and not after the
  // full wait.
  ASSERT_TRUE(sink_.WaitFor([&] { return sink_.data_.size() >= 3 || sink_.malformed_ > 0; }))
      << "data-change streams within 15 s";
  // The server goes on sending while the records are read, so the lock is held to the end of the
  // test; WaitFor must not be called after this.
  std::lock_guard<std::mutex> hold(sink_.mutex_);
  EXPECT_EQ(sink_.malformed_, 0u) << sink_.lastProblem_;
  bool sawHeartbeat = false, sawSetpoint = false;
  for (const opc_stream::DataStream& stream : sink_.data_) {
    EXPECT_EQ(stream.groupClientHandle, 7u);
    // Zero marks a data change nobody asked for; a requested read gets an id other than zero.
    EXPECT_EQ(stream.transactionId, 0u);
    for (const opc_stream::Item& item : stream.items) {
      if (item.clientHandle == 200) {
        sawHeartbeat = true;
        EXPECT_EQ(item.value.type, VT_I4);
        EXPECT_NE(item.timestamp, 0u);
      } else if (item.clientHandle == 201) {
        sawSetpoint = true;
        EXPECT_EQ(item.value.type, VT_BSTR) << "the requested type";
        EXPECT_FALSE(item.value.text.empty());
      }
    }
  }
  EXPECT_TRUE(sawHeartbeat);
  EXPECT_TRUE(sawSetpoint) << "the first stream carries every item";
}

TEST_F(Da10Streams, AsyncReadAndWriteCompleteAsStreams) {
  Ref<IOPCAsyncIO> io;
  ASSERT_EQ(items_->QueryInterface(IID_IOPCAsyncIO, io.out()), S_OK);
  DWORD readId = 0;
  HRESULT* errors = nullptr;
  // The reverse of the order in which the items were added, so 201 before 200 in the completion
  // shows that the request's order is kept.
  OPCHANDLE handles[] = {setpoint_, heartbeat_};
  ASSERT_EQ(io->Read(0, OPC_DS_DEVICE, 2, handles, &readId, &errors), S_OK);
  EXPECT_EQ(errors[0], S_OK);
  CoTaskMemFree(errors);
  EXPECT_NE(readId, 0u);
  // Ordinary data changes can arrive between the request and its completion, so the stream is
  // picked by its transaction id and not by a count.
  ASSERT_TRUE(sink_.WaitFor([&] {
    for (const opc_stream::DataStream& stream : sink_.data_)
      if (stream.transactionId == readId) return true;
    return false;
  })) << "the read's completion";

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(OLESTR("1234.5"));
  OPCHANDLE setpoint[] = {setpoint_};
  DWORD writeId = 0;
  ASSERT_EQ(io->Write(0, 1, setpoint, &value, &writeId, &errors), S_OK);
  VariantClear(&value);
  CoTaskMemFree(errors);
  // Reads and writes draw on one sequence of ids: a read numbered 5 would be followed by a write
  // numbered 6.
  EXPECT_EQ(writeId, readId + 1);
  ASSERT_TRUE(sink_.WaitFor([&] { return !sink_.writes_.empty(); })) << "the write's completion";

  std::lock_guard<std::mutex> hold(sink_.mutex_);
  for (const opc_stream::DataStream& stream : sink_.data_) {
    if (stream.transactionId != readId) continue;
    // Asserted because the next lines index both items.
    ASSERT_EQ(stream.items.size(), 2u);
    EXPECT_EQ(stream.items[0].clientHandle, 201u) << "in the request's order";
    EXPECT_EQ(stream.items[1].clientHandle, 200u);
  }
  const opc_stream::WriteCompleteStream& write = sink_.writes_.front();
  EXPECT_EQ(write.transactionId, writeId);
  EXPECT_EQ(write.groupClientHandle, 7u);
  ASSERT_EQ(write.items.size(), 1u);
  EXPECT_EQ(write.items[0].clientHandle, 201u);
  EXPECT_EQ(write.items[0].error, 0u);
  EXPECT_EQ(sink_.malformed_, 0u) << sink_.lastProblem_;
}

}  // namespace
}  // namespace orv::xproc
