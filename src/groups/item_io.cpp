/*
 * Reads and writes the items of a group for its I/O interfaces, and queues the asynchronous
 * requests. Calls that work through client handles do so with ForEachHandle under the global lock,
 * and a failure inside the group is turned into the calling interface's own code by one table.
 * QueueItemRequest ties the parts together: under the lock it issues the ID, checks the handles
 * and stores the values through a WriteBatch, then releases the lock to hand the values to the
 * host. The per-item deadband and sampling functions expect the lock to be held already and change
 * only the item they are given.
 */
#include "groups/item_io.h"

#include <cstdint>
#include <optional>

#include "core/library_state.h"
#include "groups/group_state.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"

namespace orv {

namespace {

constexpr WORD kQualityOutOfService = 0x001C;

constexpr int kOutcomes = 10;

// One row per IoInterface, one column per IoOutcome. IOPCSyncIO queues
// nothing and needs no sink: its call result is S_FALSE whenever an entry
// failed, and its group refuses only when retired. IOPCItemIO names items by
// ID: an entry whose item is not there is an unknown item ID. An outcome an
// interface never comes to reads E_UNEXPECTED.
constexpr HRESULT kNone = E_UNEXPECTED;
constexpr HRESULT kPublishedCodes[][kOutcomes] = {
    // kUnknownHandle, kSomeHandlesUnknown, kNotAccepted, kNoConnection,
    // kStampNotWritable, kNoOwnSetting, kNotAnalog, kOutOfRange, kRateRevised, kNoBuffering
    {OPC_E_INVALIDHANDLE, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION,  // IOPCSyncIO
     kNone, kNone, kNone, kNone, kNone, kNone},
    {OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE, E_FAIL, CONNECT_E_NOCONNECTION,  // IOPCAsyncIO
     kNone, kNone, kNone, kNone, kNone, kNone},
    {OPC_E_INVALIDHANDLE, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION,  // IOPCAsyncIO2
     kNone, kNone, kNone, kNone, kNone, kNone},
    {OPC_E_INVALIDHANDLE, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION,  // IOPCSyncIO2
     OPC_E_NOTSUPPORTED, kNone, kNone, kNone, kNone, kNone},
    {OPC_E_INVALIDHANDLE, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION,  // IOPCAsyncIO3
     OPC_E_NOTSUPPORTED, kNone, kNone, kNone, kNone, kNone},
    {OPC_E_INVALIDHANDLE, kNone, E_FAIL, kNone,  // IOPCItemDeadbandMgt
     kNone, OPC_E_DEADBANDNOTSET, OPC_E_DEADBANDNOTSUPPORTED, E_INVALIDARG, kNone, kNone},
    {OPC_E_INVALIDHANDLE, kNone, E_FAIL, kNone,  // IOPCItemSamplingMgt
     kNone, OPC_E_RATENOTSET, kNone, kNone, OPC_S_UNSUPPORTEDRATE, OPC_E_NOBUFFERING},
    {kNone, kNone, E_FAIL, kNone,  // IOPCGroupStateMgt2 (the keep-alive time)
     kNone, kNone, kNone, kNone, OPC_S_UNSUPPORTEDRATE, kNone},
    {OPC_E_UNKNOWNITEMID, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION,  // IOPCItemIO
     OPC_E_NOTSUPPORTED, kNone, kNone, kNone, kNone, kNone},
};

// Queues a write whose results the host has decided. A group retired or no
// longer served meanwhile owes nobody a completion: the request is dropped.
void QueueAnsweredWrite(COPCGroup& group, std::unique_ptr<CAsyncRequest> request) {
  // The group is tested again because the lock was free while the host answered. A dropped request
  // is destroyed with the parameter, after the guard has released the lock.
  LockGuard guard(Library().lock);
  if (AcceptsRequest(group)) group.requests().push_back(std::move(request));
}

}  // namespace

// These asserts check sizes only. Reordering either enum keeps the counts and still compiles, but
// shifts the codes, and a row with too few entries would be filled up with 0, which is S_OK.
static_assert(sizeof(kPublishedCodes) / sizeof(kPublishedCodes[0]) ==
                  static_cast<size_t>(IoInterface::kItemIO) + 1,
              "a row for every interface");
static_assert(static_cast<int>(IoOutcome::kNoBuffering) + 1 == kOutcomes, "a column for every outcome");

// The enum values are the indexes. For kSomeHandlesUnknown (column 1), kAsyncIO (row 1) answers
// OPC_E_INVALIDHANDLE, while kAsyncIO2 (row 2) answers S_FALSE.
HRESULT PublishedCode(IoInterface face, IoOutcome outcome) {
  return kPublishedCodes[static_cast<int>(face)][static_cast<int>(outcome)];
}

// Both sources keep the default maxAge, kMaxAgeCache, so they differ only in the out-of-service
// rule. A source other than OPC_DS_CACHE is taken as the device.
ReadFrom ReadFromSource(OPCDATASOURCE source) {
  ReadFrom from;
  from.outOfServiceWhenInactive = source == OPC_DS_CACHE;
  return from;
}

bool CacheIsYoungEnough(DWORD maxAge, const FILETIME& timestamp, const FILETIME& now) {
  // The two special ages are settled before any arithmetic. Without the second test, a max age of
  // 0 would still accept a cached value stamped at or after now.
  if (maxAge == kMaxAgeCache) return true;
  if (maxAge == kMaxAgeHost) return false;
  // FILETIME counts 100 ns ticks. A max age of 500 ms allows 5,000,000 ticks: a value 400 ms old
  // (4,000,000) comes from the cache, one 600 ms old (6,000,000) from the host. Testing for a
  // later stamp first keeps the unsigned subtraction from wrapping.
  constexpr uint64_t kTicksPerMs = 10000;
  const uint64_t stamped = (uint64_t{timestamp.dwHighDateTime} << 32) | timestamp.dwLowDateTime;
  const uint64_t current = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  // A timestamp after now (a host's own clock) is as young as a value gets.
  return stamped >= current || current - stamped <= uint64_t{maxAge} * kTicksPerMs;
}

HRESULT ReadItem(const COPCGroup& group, const COPCItem& item, const ReadFrom& from, const FILETIME& now,
                 VARIANT* value, WORD* quality, FILETIME* timestamp) {
  AssertGlobalLockHeld();
  const HRESULT result = CacheIsYoungEnough(from.maxAge, item.timestamp(), now)
                             ? item.ReadValue(value, quality, timestamp)
                             : item.ReadHostValue(value, quality, timestamp);
  // Done after the read, because both reads write the quality themselves. Only the quality is
  // replaced: value, timestamp and result stay as the read left them.
  if (from.outOfServiceWhenInactive && (!group.state().active || !item.active()))
    *quality = kQualityOutOfService;
  return result;
}

void ReadItems(const COPCGroup& group, IoInterface face, ReadFrom from, const DWORD* maxAges, DWORD count,
               const OPCHANDLE* handles, const ReadTargets& targets, HRESULT* errors) {
  AssertGlobalLockHeld();
  // One time serves the whole call, so entries with equal max ages are judged against the same
  // moment however long the loop takes.
  const FILETIME now = CurrentFileTime();
  ForEachHandle(
      group, face, count, handles, errors, [&](DWORD i, const COPCItem& item) ORV_REQUIRES(Library().lock) {
        // `from` is this function's own copy, so overwriting its max age for each entry does not
        // reach the caller.
        if (maxAges != nullptr) from.maxAge = maxAges[i];
        if (targets.states == nullptr)
          return ReadItem(group, item, from, now, &targets.values[i], &targets.qualities[i],
                          &targets.timestamps[i]);
        OPCITEMSTATE& state = targets.states[i];
        // Set before the read, so an entry whose conversion fails still tells the client which
        // item it belongs to.
        state.hClient = item.clientHandle();
        return ReadItem(group, item, from, now, &state.vDataValue, &state.wQuality, &state.ftTimeStamp);
      });
}

HRESULT WriteItem(WriteBatch& batch, DWORD index, COPCItem& item, const VARIANT& value, bool convert) {
  AssertGlobalLockHeld();
  return batch.Store(index, item, value, convert);
}

HRESULT WriteItem(WriteBatch& batch, DWORD index, COPCItem& item, const VARIANT& value, bool convert,
                  const WrittenStamp& stamp, IoInterface face) {
  AssertGlobalLockHeld();
  // An entry that gives neither quality nor timestamp passes even when the host takes no stamps,
  // and is then stored like a plain value.
  const bool stamped = stamp.quality != nullptr || stamp.timestamp != nullptr;
  if (stamped && !Library().callbacks.writeQualityAndTimestamp.load())
    return PublishedCode(face, IoOutcome::kStampNotWritable);
  return batch.Store(index, item, value, convert, stamp);
}

void WriteItems(COPCGroup& group, IoInterface face, WriteBatch& batch, DWORD count, const OPCHANDLE* handles,
                const VARIANT* values, bool convert, HRESULT* results, const WrittenStamp* stamps) {
  AssertGlobalLockHeld();
  // Without stamps each entry gets an empty WrittenStamp, so one overload serves both kinds of
  // write. A refused entry does not stop the ones after it.
  ForEachHandle(group, face, count, handles, results,
                [&](DWORD i, COPCItem& item) ORV_REQUIRES(Library().lock) {
                  return WriteItem(batch, i, item, values[i], convert,
                                   stamps != nullptr ? stamps[i] : WrittenStamp{}, face);
                });
}

VqtEntries UnpackVqt(DWORD count, const OPCITEMVQT* entries) {
  VqtEntries unpacked;
  unpacked.values.resize(count);
  unpacked.stamps.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    const OPCITEMVQT& entry = entries[i];
    // A plain struct copy: strings and arrays inside still belong to the client, so these copies
    // must not be cleared. The stamps point into `entries`, which must therefore outlive the
    // result.
    unpacked.values[i] = entry.vDataValue;
    if (entry.bQualitySpecified != FALSE) unpacked.stamps[i].quality = &entry.wQuality;
    if (entry.bTimeStampSpecified != FALSE) unpacked.stamps[i].timestamp = &entry.ftTimeStamp;
  }
  return unpacked;
}

HRESULT SetItemDeadband(COPCItem& item, FLOAT percent) {
  AssertGlobalLockHeld();
  constexpr IoInterface kFace = IoInterface::kItemDeadbandMgt;
  // The range is tested before the type, so 150 percent on an item that cannot have a deadband
  // answers E_INVALIDARG, not OPC_E_DEADBANDNOTSUPPORTED.
  if (!IsValidPercentDeadband(percent)) return PublishedCode(kFace, IoOutcome::kOutOfRange);
  if (!IsDeadbandType(item.canonicalType())) return PublishedCode(kFace, IoOutcome::kNotAnalog);
  item.setOwnDeadband(percent);
  return S_OK;
}

HRESULT GetItemDeadband(const COPCItem& item, FLOAT* percent) {
  AssertGlobalLockHeld();
  // `percent` is left unwritten on this path, so the caller's entry keeps what it held before.
  if (!item.hasOwnDeadband()) return PublishedCode(IoInterface::kItemDeadbandMgt, IoOutcome::kNoOwnSetting);
  *percent = item.ownDeadband();
  return S_OK;
}

HRESULT ClearItemDeadband(COPCItem& item) {
  AssertGlobalLockHeld();
  if (!item.hasOwnDeadband()) return PublishedCode(IoInterface::kItemDeadbandMgt, IoOutcome::kNoOwnSetting);
  item.clearOwnDeadband();
  return S_OK;
}

HRESULT SetItemSamplingRate(COPCItem& item, DWORD requested, DWORD* revised) {
  AssertGlobalLockHeld();
  // Only the fact that a rate was given is kept, not the number. Asking for 1000 yields a revised
  // rate of 0 and OPC_S_UNSUPPORTEDRATE; asking for 0 yields S_OK.
  item.setOwnSamplingRate(true);
  *revised = 0;
  return requested == 0 ? S_OK : PublishedCode(IoInterface::kItemSamplingMgt, IoOutcome::kRateRevised);
}

HRESULT GetItemSamplingRate(const COPCItem& item, DWORD* rate) {
  AssertGlobalLockHeld();
  // The flag alone separates an item that was given the rate 0 from one that was given none.
  if (!item.hasOwnSamplingRate())
    return PublishedCode(IoInterface::kItemSamplingMgt, IoOutcome::kNoOwnSetting);
  *rate = 0;
  return S_OK;
}

HRESULT ClearItemSamplingRate(COPCItem& item) {
  AssertGlobalLockHeld();
  if (!item.hasOwnSamplingRate())
    return PublishedCode(IoInterface::kItemSamplingMgt, IoOutcome::kNoOwnSetting);
  item.setOwnSamplingRate(false);
  return S_OK;
}

HRESULT SetItemBufferEnable(BOOL enable) {
  // Disabling succeeds because there is no buffering to turn off. No item is touched, so no lock
  // is needed.
  return enable != FALSE ? PublishedCode(IoInterface::kItemSamplingMgt, IoOutcome::kNoBuffering) : S_OK;
}

HRESULT QueueItemRequest(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request,
                         DWORD count, const OPCHANDLE* handles, const VARIANT* values, DWORD* id,
                         HRESULT** ppErrors, const WrittenStamp* stamps) {
  TaskArray<HRESULT> errors(count);
  if (!errors.allocated()) return E_OUTOFMEMORY;
  std::optional<WriteBatch> batch;  // made before the lock: it releases replaced values
  if (values != nullptr) {
    batch.emplace(count);
    // One result slot per entry, sized before the lock is taken. The slots stay at the same
    // address when the request's pointer is moved into awaitingHost or the queue.
    request->results.resize(count);
  }
  // A write the host decides is queued only once its answers are in the
  // request: until then no pass may complete it.
  std::unique_ptr<CAsyncRequest> awaitingHost;
  HRESULT result = S_OK;
  {
    LibraryState& library = Library();
    // Read once, so every entry of the call is converted, or not, by the same setting.
    const bool convert = library.callbacks.convertWrittenValues.load();
    LockGuard guard(Library().lock);
    if (!AcceptsRequest(group)) return PublishedCode(face, IoOutcome::kNotAccepted);
    *id = IssueRequestId(group, *request);
    // All or nothing: with handles {known, unknown} neither value is stored and the request is not
    // queued, but the ID has been issued and the error array still goes to the client.
    if (TakeRequestHandles(group, count, handles, *request, errors.get())) {
      group.requests().reserve(group.requests().size() + 1);  // nothing fails once a value is stored
      if (batch)
        WriteItems(group, face, *batch, count, handles, values, convert, request->results.data(), stamps);
      if (batch && batch->hostDecides()) {
        awaitingHost = std::move(request);
      } else {
        group.requests().push_back(std::move(request));
      }
    } else {
      result = PublishedCode(face, IoOutcome::kSomeHandlesUnknown);
    }
  }
  // Nothing when nothing was taken.
  if (batch) batch->Dispatch(group, values, awaitingHost ? awaitingHost->results.data() : nullptr);
  // Comes after Dispatch, which fills in the host's answers with the lock released. Queued any
  // earlier, the request could complete with results that are not yet decided.
  if (awaitingHost) QueueAnsweredWrite(group, std::move(awaitingHost));
  *ppErrors = errors.release();
  return result;
}

HRESULT RefusalBeforeQueueing(COPCGroup& group, IoInterface face) {
  // An early test only: no lock is kept after it, so the group may change before the request is
  // queued. QueueItemRequest and QueueRefresh decide again with AcceptsRequest under the lock.
  if (RequestQueueIsFull(group)) return PublishedCode(face, IoOutcome::kNotAccepted);
  if (!group.HasDataCallback()) return PublishedCode(face, IoOutcome::kNoConnection);
  return S_OK;
}

HRESULT QueueRefresh(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request, DWORD* id) {
  LockGuard guard(Library().lock);
  if (!AcceptsRequest(group)) return PublishedCode(face, IoOutcome::kNotAccepted);
  // Kept in a local until push_back has succeeded, so if that throws the caller's `id` is not
  // written.
  const DWORD issued = IssueRequestId(group, *request);
  group.requests().push_back(std::move(request));
  *id = issued;
  return S_OK;
}

}  // namespace orv
