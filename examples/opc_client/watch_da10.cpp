// `watch --da10`: the changes the server sends to a DA 1.0 client, through
// the group's IDataObject and an IAdviseSink advised for
// "OPCSTMFORMATDATATIME", each block read with the stream reader
// (data_stream_reader.h). At the start one IOPCAsyncIO refresh asks for
// every item's current value, which comes as a stream of its own.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "call_timer.h"
#include "client_group.h"
#include "commands.h"
#include "connection.h"
#include "data_stream_reader.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

// Whether a value of this type is whole in its 16 bytes: anything that
// would hold a pointer (which could only point into the server's process)
// is left empty.
bool HoldsItsValue(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

// A VARIANT for a value read from a stream: the 16-byte form is the first
// 16 bytes of a VARIANT on every Windows build; a string gets its own BSTR.
void ToVariant(const opc_stream::Value& streamed, VARIANT* value) {
  VariantInit(value);
  unsigned char form[16];
  std::memcpy(form, &streamed.type, 2);
  std::memcpy(form + 2, streamed.reserved, 6);
  std::memcpy(form + 8, streamed.field, 8);
  if (streamed.type == VT_BSTR) {
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(streamed.text.data()),
                                       static_cast<UINT>(streamed.text.size()));
    return;
  }
  if (HoldsItsValue(streamed.type)) std::memcpy(value, form, sizeof form);
}

FILETIME FileTimeOf(uint64_t stamp) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(stamp);
  time.dwHighDateTime = static_cast<DWORD>(stamp >> 32);
  return time;
}

// The client's IAdviseSink: prints every item of every data stream; calls
// arrive on the client's thread while it waits.
class StreamSink final : public Sink<IAdviseSink, IID_IAdviseSink> {
 public:
  StreamSink(const std::vector<GroupItem>& items, CLIPFORMAT format, Format output)
      : items_(items), format_(format), records_(output, ValueColumns()) {
    records_.Heading();
  }
  STDMETHODIMP_(void) OnDataChange(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr || format->cfFormat != format_ ||
        medium->tymed != TYMED_HGLOBAL)
      return;
    const void* block = GlobalLock(medium->hGlobal);
    if (block == nullptr) return;
    opc_stream::DataStream stream;
    std::string problem;
    if (opc_stream::ReadDataStream(block, GlobalSize(medium->hGlobal), true, &stream, &problem)) {
      Print(stream);
    } else {
      std::fprintf(stderr, "opc_client: a malformed data stream: %s\n", problem.c_str());
    }
    GlobalUnlock(medium->hGlobal);
  }
  STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override {}
  unsigned changes() const { return changes_; }

 private:
  ~StreamSink() = default;

  void Print(const opc_stream::DataStream& stream) {
    if (stream.transactionId != 0)
      Note(records_.format(), "(completion of request %u)\n", stream.transactionId);
    for (const opc_stream::Item& item : stream.items) {
      if (item.clientHandle >= items_.size()) continue;
      VARIANT value;
      ToVariant(item.value, &value);
      records_.Write(ValueFields(Narrow(items_[item.clientHandle].id), value, item.quality,
                                 TimeText(FileTimeOf(item.timestamp))));
      VariantClear(&value);
    }
    changes_ += stream.itemCount;
  }

  const std::vector<GroupItem>& items_;
  const CLIPFORMAT format_;
  Records records_;
  std::atomic<unsigned> changes_{0};
};

// The sink advised on the group's data object while this lives.
class StreamSubscription {
 public:
  ~StreamSubscription() {
    PendingCall call("ending the subscription (DUnadvise)");
    if (data_ && connection_ != 0) data_->DUnadvise(connection_);
    data_.reset();
    if (sink_ != nullptr) sink_->Release();
  }
  HRESULT Advise(ClientGroup& group, Format output) {
    PendingCall call("subscribing to data streams (IDataObject::DAdvise)");
    HRESULT result = group.group()->QueryInterface(IID_IDataObject, data_.outVoid());
    if (FAILED(result)) return result;
    const auto format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATATIME")));
    if (format == 0) return HRESULT_FROM_WIN32(GetLastError());
    sink_ = new StreamSink(group.items(), format, output);
    FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data_->DAdvise(&wanted, ADVF_PRIMEFIRST, sink_, &connection_);
  }
  unsigned changes() const { return sink_ != nullptr ? sink_->changes() : 0; }

 private:
  ComRef<IDataObject> data_;
  DWORD connection_ = 0;
  StreamSink* sink_ = nullptr;
};

}  // namespace

int WatchDa10(Connection& connection, const std::vector<WString>& items, const Options& options) {
  ClientGroup group;
  const int opened =
      group.Open(connection, options.intervalMs, items, options.deadbandGiven ? &options.deadband : nullptr);
  if (opened != kExitOk) return opened;
  NoteWatching(group, items.size(), options, " through DA 1.0 streams");
  StreamSubscription subscription;
  const HRESULT advised = subscription.Advise(group, options.format);
  if (FAILED(advised)) return Report("subscribing to data streams (DA 1.0)", advised);
  ComRef<IOPCAsyncIO> io;
  HRESULT result = E_FAIL;
  DWORD transaction = 0;
  {
    PendingCall call("asking for the current values (IOPCAsyncIO::Refresh)");
    result = group.group()->QueryInterface(IID_IOPCAsyncIO, io.outVoid());
    if (SUCCEEDED(result)) result = io->Refresh(0, OPC_DS_CACHE, &transaction);
  }
  if (FAILED(result)) return Report("asking for the current values (IOPCAsyncIO::Refresh)", result);
  Note(options.format, "(request %u asks for their values)\n", static_cast<unsigned>(transaction));
  const WaitEnd end = connection.Wait(options.seconds == INFINITE ? INFINITE : options.seconds * 1000);
  if (end == WaitEnd::kServerGone) return Report("watching", connection.goneResult());
  Note(options.format, "%u values\n", subscription.changes());
  return group.anyItemFailed() ? kExitFailed : kExitOk;
}

}  // namespace client
