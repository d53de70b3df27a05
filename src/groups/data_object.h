// CIOPCDataObject: IDataObject for a group, through which a DA 1.0 client
// advises one IAdviseSink per stream format and receives the group's data
// changes, read and refresh completions ("OPCSTMFORMATDATA",
// "OPCSTMFORMATDATATIME") and write completions
// ("OPCSTMFORMATWRITECOMPLETE") as global-memory streams (data_stream.h).
// Its IUnknown is the group's.
//
// Every send copies what it needs out of the items under the global lock and
// calls the sinks after releasing it, each through a reference of its own
// (advise_sink_slot.h); the block lives for that one call and is freed by
// the library when the call returns. IAdviseSink::OnDataChange returns
// nothing, so a 1.0 client that is gone cannot be told from one that is
// there: its sinks go with its group.
#pragma once

#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "groups/advise_sink_slot.h"
#include "groups/async_request.h"
#include "groups/data_stream.h"
#include "orvane/opc.h"

class COPCGroup;
class COPCItem;

class CIOPCDataObject final : public orv::OwnedInterface<COPCGroup, IDataObject> {
 public:
  explicit CIOPCDataObject(COPCGroup& group) noexcept;

  // Not offered: E_NOTIMPL (the out-pointers that are there cleared).
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) override;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
  // One sink per format; the connection is the format's registered number.
  // E_POINTER for a null argument, DV_E_FORMATETC for a format that is not
  // one of the three, DV_E_TYMED for a medium other than global memory,
  // CONNECT_E_ADVISELIMIT when the format already has its sink, or the
  // sink's QueryInterface error for IAdviseSink. The advise flags and the
  // aspect are not examined: every advise receives its data.
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  // OLE_E_NOCONNECTION unless the connection names a format with a sink.
  STDMETHOD(DUnadvise)(DWORD dwConnection) override;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) override;

  // --- For the group; no lock needed. -------------------------------------
  // A sink for either data format is advised.
  bool HasDataAdvise() const;
  // A sink for the write-complete format is advised.
  bool HasWriteAdvise() const;
  // One of its sinks is not confined to `thread` (com/sink_holder.h).
  bool HasSinkNotConfinedTo(DWORD thread) const;
  // The data sinks, each with a reference of the caller's own, or null.
  struct DataSinks {
    orv::ComPtr<IAdviseSink> withTime;
    orv::ComPtr<IAdviseSink> plain;
    bool any() const { return withTime || plain; }
  };
  // Without the lock: for a sink in another apartment this unmarshals.
  DataSinks AcquireDataSinks() const;
  // Copies each item as a client reads it (the cached value converted to
  // its requested type, quality 0 when that fails). Throws std::bad_alloc.
  static std::vector<orv::StreamItem> CopyForStream(const std::vector<COPCItem*>& items)
      ORV_REQUIRES(orv::Library().lock);
  // Sends the data streams of `items` to each sink of `sinks`, the time
  // format first. Without the lock.
  static void SendDataStreams(const DataSinks& sinks, DWORD groupClientHandle, DWORD transactionId,
                              const std::vector<orv::StreamItem>& items);
  // Sends the completion of a finished request (a read: its handles that
  // still name items, in request order; a refresh: the active items; a
  // write: every handle with its result). Nothing for a cancelled request.
  // Without the lock on entry.
  void SendRequestCompletion(const CAsyncRequest& request) noexcept;

  // Probes the client through the first advised sink: kGone releases that
  // sink; kNoSink when none is advised. Without the lock.
  orv::ProbeAnswer ProbeClient();

 private:
  orv::AdviseSinkSlot* SlotFor(DWORD format);

  orv::AdviseSinkSlot data_;
  orv::AdviseSinkSlot dataWithTime_;
  orv::AdviseSinkSlot writeComplete_;
};
