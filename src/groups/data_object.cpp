/*
 * Serves clients that take a group's data through IAdviseSink. DAdvise puts a sink into one of
 * three slots picked by clipboard format, and the send functions build a global-memory stream for
 * the slot that matches. SendRequestCompletion acquires its sinks first, then takes the global
 * lock just to copy handles and values, and builds the stream and calls the client after releasing
 * it. The connection number a client receives is the format number itself, so SlotFor resolves
 * both advising and unadvising.
 */
#include "groups/data_object.h"

#include <new>
#include <vector>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/data_stream.h"
#include "groups/opc_group.h"

namespace {

using orv::ComPtr;
using orv::GlobalBlock;
using orv::StreamItem;

// Used here only as text for the trace lines; the formats are matched by their registered numbers.
const char* const kDataFormatName = "OPCSTMFORMATDATA";
const char* const kDataWithTimeFormatName = "OPCSTMFORMATDATATIME";
const char* const kWriteCompleteFormatName = "OPCSTMFORMATWRITECOMPLETE";

// One OnDataChange with `block` as its global-memory medium. The client's
// call returns nothing; its trace line carries the format.
void CallSink(IAdviseSink& sink, CLIPFORMAT format, const GlobalBlock& block, const char* formatName) {
  FORMATETC formatetc{};
  formatetc.cfFormat = format;
  formatetc.ptd = nullptr;
  formatetc.dwAspect = DVASPECT_CONTENT;
  formatetc.lindex = -1;
  formatetc.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block.handle();
  // With no release object the block stays the library's: the sink may read it during the call and
  // must copy whatever it wants to keep.
  medium.pUnkForRelease = nullptr;
  sink.OnDataChange(&formatetc, &medium);
  if (orv::TraceOn()) orv::TraceLine("callback", "IAdviseSink", "OnDataChange", S_OK, formatName);
}

}  // namespace

CIOPCDataObject::CIOPCDataObject(COPCGroup& group) noexcept : OwnedInterface(group) {
  // Registers the names now, so that a client's first DAdvise finds them.
  (void)orv::RegisteredStreamFormats();
}

// Data leaves this object only through calls to advised sinks, so the methods by which a client
// would fetch, set or enumerate it answer E_NOTIMPL.
STDMETHODIMP CIOPCDataObject::GetData(FORMATETC* /*pformatetcIn*/, STGMEDIUM* /*pmedium*/) {
  return orv::TracedCall("IDataObject", "GetData", [] { return E_NOTIMPL; });
}

STDMETHODIMP CIOPCDataObject::GetDataHere(FORMATETC* /*pformatetc*/, STGMEDIUM* /*pmedium*/) {
  return orv::TracedCall("IDataObject", "GetDataHere", [] { return E_NOTIMPL; });
}

STDMETHODIMP CIOPCDataObject::QueryGetData(FORMATETC* /*pformatetc*/) {
  return orv::TracedCall("IDataObject", "QueryGetData", [] { return E_NOTIMPL; });
}

STDMETHODIMP CIOPCDataObject::GetCanonicalFormatEtc(FORMATETC* /*pformatectIn*/,
                                                    FORMATETC* /*pformatetcOut*/) {
  return orv::TracedCall("IDataObject", "GetCanonicalFormatEtc", [] { return E_NOTIMPL; });
}

STDMETHODIMP CIOPCDataObject::SetData(FORMATETC* /*pformatetc*/, STGMEDIUM* /*pmedium*/, BOOL /*fRelease*/) {
  return orv::TracedCall("IDataObject", "SetData", [] { return E_NOTIMPL; });
}

STDMETHODIMP CIOPCDataObject::EnumFormatEtc(DWORD /*dwDirection*/, IEnumFORMATETC** ppenumFormatEtc) {
  return orv::TracedCall("IDataObject", "EnumFormatEtc", [&] {
    // Cleared even though the call fails, so that a caller that overlooks the result finds no
    // stale pointer.
    orv::ClearOutputs(ppenumFormatEtc);
    return E_NOTIMPL;
  });
}

STDMETHODIMP CIOPCDataObject::EnumDAdvise(IEnumSTATDATA** ppenumAdvise) {
  return orv::TracedCall("IDataObject", "EnumDAdvise", [&] {
    orv::ClearOutputs(ppenumAdvise);
    return E_NOTIMPL;
  });
}

STDMETHODIMP CIOPCDataObject::DAdvise(FORMATETC* pformatetc, DWORD /*advf*/, IAdviseSink* pAdvSink,
                                      DWORD* pdwConnection) {
  return orv::TracedCall("IDataObject", "DAdvise", [&]() -> HRESULT {
    // Zeroed before any check, so every failure below leaves 0, a number DUnadvise matches to no
    // slot.
    if (pdwConnection != nullptr) *pdwConnection = 0;
    if (pformatetc == nullptr || pAdvSink == nullptr || pdwConnection == nullptr) return E_POINTER;
    orv::AdviseSinkSlot* slot = SlotFor(pformatetc->cfFormat);
    if (slot == nullptr) return DV_E_FORMATETC;
    // Every stream is a global-memory block: a client that can take no
    // other medium would misread it.
    if ((pformatetc->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    {
      // The lock covers only the retired test. It is released before Set, which queries the
      // client's sink for its interface and so may run client code.
      orv::LockGuard guard(orv::Library().lock);
      if (owner().retired()) return E_FAIL;
    }
    const HRESULT hr = orv::ComBoundary([&] { return slot->Set(pAdvSink); });
    if (FAILED(hr)) return hr;
    *pdwConnection = pformatetc->cfFormat;
    return S_OK;
  });
}

STDMETHODIMP CIOPCDataObject::DUnadvise(DWORD dwConnection) {
  return orv::TracedCall("IDataObject", "DUnadvise", [&]() -> HRESULT {
    orv::AdviseSinkSlot* slot = SlotFor(dwConnection);
    // A second DUnadvise with the same number lands here too: the format still has its slot, but
    // the slot has no sink left to clear.
    if (slot == nullptr || !slot->Clear()) return OLE_E_NOCONNECTION;
    return S_OK;
  });
}

bool CIOPCDataObject::HasDataAdvise() const {
  return data_.IsSet() || dataWithTime_.IsSet();
}

bool CIOPCDataObject::HasWriteAdvise() const {
  return writeComplete_.IsSet();
}

bool CIOPCDataObject::HasSinkNotConfinedTo(DWORD thread) const {
  return data_.HoldsSinkNotConfinedTo(thread) || dataWithTime_.HoldsSinkNotConfinedTo(thread) ||
         writeComplete_.HoldsSinkNotConfinedTo(thread);
}

orv::ProbeAnswer CIOPCDataObject::ProbeClient() {
  // The first slot that holds a sink answers for the client and the rest are not probed. With only
  // a write-complete sink advised, the first two slots answer kNoSink and the third one's answer
  // is returned.
  for (orv::AdviseSinkSlot* slot : {&data_, &dataWithTime_, &writeComplete_}) {
    const orv::ProbeAnswer answer = slot->ProbeClient();
    if (answer != orv::ProbeAnswer::kNoSink) return answer;
  }
  return orv::ProbeAnswer::kNoSink;
}

// Compares the full 32 bits, because DUnadvise passes in whatever number the client gives. If the
// data format were registered as 0xC0A1, its connection would be 0x0000C0A1, while 0x0001C0A1
// would match nothing. The test for 0 must come before the comparisons, since a format whose
// registration failed holds 0 and would otherwise match.
orv::AdviseSinkSlot* CIOPCDataObject::SlotFor(DWORD format) {
  const orv::StreamFormats& formats = orv::RegisteredStreamFormats();
  if (format == 0) return nullptr;  // a name that could not be registered
  if (format == formats.data) return &data_;
  if (format == formats.dataWithTime) return &dataWithTime_;
  if (format == formats.writeComplete) return &writeComplete_;
  return nullptr;
}

// The references taken here keep the sinks alive through a send, even if the client unadvises
// meanwhile.
CIOPCDataObject::DataSinks CIOPCDataObject::AcquireDataSinks() const {
  DataSinks sinks;
  sinks.withTime = dataWithTime_.Acquire();
  sinks.plain = data_.Acquire();
  return sinks;
}

std::vector<StreamItem> CIOPCDataObject::CopyForStream(const std::vector<COPCItem*>& items) {
  orv::AssertGlobalLockHeld();
  std::vector<StreamItem> copies;
  // Room for all copies at once, so that no element is moved while the loop holds a reference to
  // the last one.
  copies.reserve(items.size());
  for (const COPCItem* item : items) {
    copies.emplace_back();
    // Filled in place, so the element owns its VARIANT from the start and its destructor clears it
    // if a later step throws.
    StreamItem& copy = copies.back();
    copy.clientHandle = item->clientHandle();
    item->ReadValue(&copy.value, &copy.quality, &copy.timestamp);
  }
  return copies;
}

void CIOPCDataObject::SendDataStreams(const DataSinks& sinks, DWORD groupClientHandle, DWORD transactionId,
                                      const std::vector<StreamItem>& items) {
  const orv::StreamFormats& formats = orv::RegisteredStreamFormats();
  // Each format needs a block of its own because the item headers differ in size. Three VT_I4
  // items take 20 + 3 * (20 + 16) = 128 bytes with timestamps and 20 + 3 * (12 + 16) = 104
  // without. A block that comes back empty skips only its own format.
  if (sinks.withTime) {
    GlobalBlock block = orv::BuildDataStream(groupClientHandle, transactionId, true, items);
    if (block) CallSink(*sinks.withTime.get(), formats.dataWithTime, block, kDataWithTimeFormatName);
  }
  if (sinks.plain) {
    GlobalBlock block = orv::BuildDataStream(groupClientHandle, transactionId, false, items);
    if (block) CallSink(*sinks.plain.get(), formats.data, block, kDataFormatName);
  }
}

void CIOPCDataObject::SendRequestCompletion(const CAsyncRequest& request) noexcept {
  if (request.cancelled) return;
  // The copies and streams allocate, and an exception leaving this noexcept method would end the
  // process.
  try {
    if (request.kind == RequestKind::kWrite) {
      // Acquired before the lock is taken, since this may unmarshal; with no sink the request
      // costs neither the lock nor a copy.
      ComPtr<IAdviseSink> sink = writeComplete_.Acquire();
      if (!sink) return;
      std::vector<DWORD> clientHandles;
      DWORD groupClientHandle = 0;
      {
        orv::LockGuard guard(orv::Library().lock);
        const COPCGroup& group = owner();
        groupClientHandle = group.state().clientHandle;
        // Must give one handle per result, in the same order, because the stream pairs entry i of
        // both.
        clientHandles = ClientHandlesOfRequest(group, request);
      }
      GlobalBlock block = orv::BuildWriteCompleteStream(groupClientHandle, request.transactionId,
                                                        clientHandles, request.results);
      if (block)
        CallSink(*sink.get(), orv::RegisteredStreamFormats().writeComplete, block, kWriteCompleteFormatName);
      return;
    }
    if (request.kind != RequestKind::kRead && request.kind != RequestKind::kRefresh) return;
    const DataSinks sinks = AcquireDataSinks();
    if (!sinks.any()) return;
    std::vector<StreamItem> items;
    DWORD groupClientHandle = 0;
    {
      orv::LockGuard guard(orv::Library().lock);
      const COPCGroup& group = owner();
      // These item pointers are good only while the lock is held, so they stay inside this scope
      // and only the copies leave it.
      std::vector<COPCItem*> sent = ItemsOfRequest(group, request);
      if (sent.empty()) return;  // every item removed, or none active: no call
      items = CopyForStream(sent);
      groupClientHandle = group.state().clientHandle;
    }
    // Called with the lock released, so the client may call back into the group from its sink.
    SendDataStreams(sinks, groupClientHandle, request.transactionId, items);
  } catch (const std::bad_alloc&) {
    // No memory for this completion: it is lost, as a block that cannot be
    // had is.
  }
}
