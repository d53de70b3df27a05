// The reads and writes of a group's items that every I/O interface of the
// group calls (CIOPCSyncIO, CIOPCAsyncIO, CIOPCAsyncIO2) and the server
// object's IOPCItemIO, and the one table
// from what a call came to inside the group to the code each interface
// answers with. The interfaces keep only their own argument checks and the
// sink they need; the loops over the client's handles are here, once.
#pragma once

#include <memory>
#include <vector>

#include "core/library_state.h"
#include "groups/async_request.h"
#include "groups/task_array.h"
#include "groups/write_batch.h"
#include "orvane/opc.h"

class COPCGroup;

namespace orv {

// The interfaces that read and write a group's items, or manage them item
// by item. IOPCItemIO reads and writes by item ID, through items of a group
// of the call's own.
enum class IoInterface {
  kSyncIO,
  kAsyncIO,
  kAsyncIO2,
  kSyncIO2,
  kAsyncIO3,
  kItemDeadbandMgt,
  kItemSamplingMgt,
  kGroupStateMgt2,
  kItemIO,
};

// What a call or one of its entries came to, before any interface's code.
enum class IoOutcome {
  kUnknownHandle,       // one entry: its handle names no item of the group
  kSomeHandlesUnknown,  // the call: an entry's handle names no item (nothing queued)
  kNotAccepted,         // the call: the group is retired, or its queue full or no longer served
  kNoConnection,        // the call: no sink advised for what the call completes through
  kStampNotWritable,    // one entry: quality or timestamp given, and the host takes neither
  kNoOwnSetting,        // one entry: the item has no deadband or sampling rate of its own
  kNotAnalog,           // one entry: the item cannot have a deadband
  kOutOfRange,          // one entry: a deadband outside 0 to 100, or NaN
  kRateRevised,         // the sampling rate of an entry, or the keep-alive time of a call, was revised
  kNoBuffering,         // one entry: samples between updates are not kept
};

// The code `face` answers with for `outcome`.
HRESULT PublishedCode(IoInterface face, IoOutcome outcome);

// The oldest cached value a read takes, in ms: kMaxAgeCache takes the
// cache whatever its age, kMaxAgeHost never does.
constexpr DWORD kMaxAgeHost = 0;
constexpr DWORD kMaxAgeCache = 0xFFFFFFFF;

// How one read chooses its value.
struct ReadFrom {
  // The cache when its timestamp is at most this many ms before now (or
  // after it), else the host's current value (COPCItem::ReadHostValue).
  DWORD maxAge = kMaxAgeCache;
  // OPC_DS_CACHE's rule: an item that is inactive, or in an inactive group,
  // reads with quality OPC_QUALITY_OUT_OF_SERVICE.
  bool outOfServiceWhenInactive = false;
};

// The reads of IOPCSyncIO and the asynchronous DA 2.0 interfaces: both
// sources read the cache (there is no device but the host, whose every
// update reaches the cache at once); OPC_DS_CACHE with its out-of-service
// rule.
ReadFrom ReadFromSource(OPCDATASOURCE source);

// True when a value stamped `timestamp` is young enough for `maxAge` at
// `now`. The age is taken in 64-bit FILETIME ticks, so every DWORD max age
// is exact.
bool CacheIsYoungEnough(DWORD maxAge, const FILETIME& timestamp, const FILETIME& now);

// One item read for a client: its value converted to the requested type
// (the conversion's error, quality 0 and the unconverted value when that
// fails), quality and timestamp, from where `from` says, at `now`. Returns
// the entry's result.
HRESULT ReadItem(const COPCGroup& group, const COPCItem& item, const ReadFrom& from, const FILETIME& now,
                 VARIANT* value, WORD* quality, FILETIME* timestamp) ORV_REQUIRES(orv::Library().lock);

// Where ReadItems puts its entries: an OPCITEMSTATE array (IOPCSyncIO::Read),
// or three parallel arrays (the max-age reads).
struct ReadTargets {
  OPCITEMSTATE* states = nullptr;
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* timestamps = nullptr;
};

// ReadItem for each handle, in order, into `targets` and `errors`, with
// `maxAges[i]` as entry i's max age when given; a handle of no item gives
// face's code for kUnknownHandle and an all-zero entry.
void ReadItems(const COPCGroup& group, IoInterface face, ReadFrom from, const DWORD* maxAges, DWORD count,
               const OPCHANDLE* handles, const ReadTargets& targets, HRESULT* errors)
    ORV_REQUIRES(orv::Library().lock);

// One item written for a client: `value` is taken as entry `index` of
// `batch` (stored into its cache now, unless the host decides first), for
// the host once the lock is released. Returns WriteBatch::Store's result.
// Throws std::bad_alloc, nothing stored.
HRESULT WriteItem(WriteBatch& batch, DWORD index, COPCItem& item, const VARIANT& value, bool convert)
    ORV_REQUIRES(orv::Library().lock);
// WriteItem with the quality and timestamp a client wrote beside the value
// (each when given). Only where the host lets clients write them
// (EnableWriteQualityAndTimestamp): otherwise an entry that gives either is
// OPC_E_NOTSUPPORTED, with nothing stored.
HRESULT WriteItem(WriteBatch& batch, DWORD index, COPCItem& item, const VARIANT& value, bool convert,
                  const WrittenStamp& stamp, IoInterface face) ORV_REQUIRES(orv::Library().lock);

// WriteItem for each handle, in order, with its result in `results` and,
// when `stamps` is given, stamps[i] beside values[i]; a handle of no item
// gives face's code for kUnknownHandle.
void WriteItems(COPCGroup& group, IoInterface face, WriteBatch& batch, DWORD count, const OPCHANDLE* handles,
                const VARIANT* values, bool convert, HRESULT* results, const WrittenStamp* stamps = nullptr)
    ORV_REQUIRES(orv::Library().lock);

// The entries of a value-quality-timestamp write, as WriteItems takes
// them: the values as one array (shallow copies: the client's own, for the
// call) and each entry's quality and timestamp where it specifies them
// (pointing into the client's entries).
struct VqtEntries {
  std::vector<VARIANT> values;
  std::vector<WrittenStamp> stamps;
};
// Throws std::bad_alloc.
VqtEntries UnpackVqt(DWORD count, const OPCITEMVQT* entries);

// `operation(i, item)` for each handle, in order, its result in errors[i];
// a handle of no item gives face's code for kUnknownHandle instead. The
// one walk over a call's handles of every per-item method.
template <class Group, class Operation>
void ForEachHandle(Group& group, IoInterface face, DWORD count, const OPCHANDLE* handles, HRESULT* errors,
                   Operation&& operation) ORV_REQUIRES(orv::Library().lock) {
  AssertGlobalLockHeld();
  for (DWORD i = 0; i < count; ++i) {
    auto* item = group.items().find(handles[i]);
    errors[i] = item != nullptr ? operation(i, *item) : PublishedCode(face, IoOutcome::kUnknownHandle);
  }
}

// The frame of a call that sets or reads something of each item and answers
// one result per handle (IOPCItemDeadbandMgt, IOPCItemSamplingMgt): the
// result array, then under the lock face's kNotAccepted for a retired group
// or ForEachHandle with `operation`. On success `*ppErrors` receives the
// results and the call S_OK or S_FALSE; otherwise nothing is handed out.
// The caller has checked the arguments and made its other out-arrays.
template <class Group, class Operation>
HRESULT ManageEachItem(Group& group, IoInterface face, DWORD count, const OPCHANDLE* handles,
                       HRESULT** ppErrors, Operation&& operation) {
  TaskArray<HRESULT> errors(count);
  if (!errors.allocated()) return E_OUTOFMEMORY;
  {
    LockGuard guard(Library().lock);
    if (group.retired()) return PublishedCode(face, IoOutcome::kNotAccepted);
    ForEachHandle(group, face, count, handles, errors.get(), operation);
  }
  const HRESULT overall = OverallResult(errors.get(), count);
  *ppErrors = errors.release();
  return overall;
}

// An item's own deadband (IOPCItemDeadbandMgt), each with face's codes:
// setting one that is outside 0 to 100 or NaN is kOutOfRange, on an item
// whose canonical type the change test does not compare kNotAnalog; getting
// or clearing one the item does not have kNoOwnSetting.
HRESULT SetItemDeadband(COPCItem& item, FLOAT percent) ORV_REQUIRES(orv::Library().lock);
HRESULT GetItemDeadband(const COPCItem& item, FLOAT* percent) ORV_REQUIRES(orv::Library().lock);
HRESULT ClearItemDeadband(COPCItem& item) ORV_REQUIRES(orv::Library().lock);

// An item's own sampling rate (IOPCItemSamplingMgt). Every host update
// reaches its items at once, so an item is sampled as fast as the host
// updates whatever rate it asks for: the rate it is given is 0 (the
// fastest), kRateRevised when another was asked for. Getting or clearing a
// rate the item was not given is kNoOwnSetting. Samples are not buffered:
// enabling the buffer is kNoBuffering.
HRESULT SetItemSamplingRate(COPCItem& item, DWORD requested, DWORD* revised)
    ORV_REQUIRES(orv::Library().lock);
HRESULT GetItemSamplingRate(const COPCItem& item, DWORD* rate) ORV_REQUIRES(orv::Library().lock);
HRESULT ClearItemSamplingRate(COPCItem& item) ORV_REQUIRES(orv::Library().lock);
HRESULT SetItemBufferEnable(BOOL enable);

// Queues `request` (a read, or a write when `values` is given) for the
// handles, as both asynchronous interfaces do: under the lock the group must
// accept it (else kNotAccepted), its request ID goes to `*id`
// (IssueRequestId) and every handle must name an item (else
// kSomeHandlesUnknown, with the error array marking those, and nothing
// stored or queued). A write stores each value now, keeps each store's
// result for the completion, and hands the values to the host after the
// lock; when the host decides the writes (WriteBatch::hostDecides), the
// values are stored and the request queued only after its answers, which
// the completion then carries. `*ppErrors` receives the handle checks whenever the request got its
// ID. Without the lock on entry. Throws std::bad_alloc.
// `stamps`, when given, are the quality and timestamp written beside each
// value (WriteItems).
HRESULT QueueItemRequest(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request,
                         DWORD count, const OPCHANDLE* handles, const VARIANT* values, DWORD* id,
                         HRESULT** ppErrors, const WrittenStamp* stamps = nullptr);

// Why a write or refresh of an asynchronous interface is refused before
// anything is made: face's code for kNotAccepted when the group's queue is
// full (tested first), for kNoConnection when no sink is advised; S_OK when
// neither. Without the lock on entry.
HRESULT RefusalBeforeQueueing(COPCGroup& group, IoInterface face);

// Queues a refresh `request` as both asynchronous interfaces do: the group
// must accept it (else kNotAccepted); its request ID goes to `*id` once it
// is queued. Without the lock on entry. Throws std::bad_alloc.
HRESULT QueueRefresh(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request, DWORD* id);

}  // namespace orv
