/*
 * Serves a group's max-age read and its write of values with quality and timestamp. Both methods
 * null the outputs, check the arguments and allocate zero-filled result arrays before they lock
 * the library, and the client receives the arrays only once the lock is gone; an earlier return
 * leaves them to TaskArray, which frees them. The read finishes under the lock in ReadItems, while
 * the write goes through a WriteBatch that is filled under the lock and dispatched after it.
 */
#include "groups/sync_io2_interface.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"
#include "groups/write_batch.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kSyncIO2;

}  // namespace

STDMETHODIMP CIOPCSyncIO2::ReadMaxAge(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge,
                                      VARIANT** ppvValues, WORD** ppwQualities, FILETIME** ppftTimeStamps,
                                      HRESULT** ppErrors) {
  return orv::TracedCall("IOPCSyncIO2", "ReadMaxAge", [&]() -> HRESULT {
    orv::ClearOutputs(ppvValues, ppwQualities, ppftTimeStamps, ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pdwMaxAge) || ppvValues == nullptr ||
        ppwQualities == nullptr || ppftTimeStamps == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    orv::TaskArray<VARIANT> values(dwCount);
    orv::TaskArray<WORD> qualities(dwCount);
    orv::TaskArray<FILETIME> timestamps(dwCount);
    orv::TaskArray<HRESULT> errors(dwCount);
    if (!values.allocated() || !qualities.allocated() || !timestamps.allocated() || !errors.allocated())
      return E_OUTOFMEMORY;
    {
      COPCGroup& group = owner();
      orv::LockGuard guard(orv::Library().lock);
      // Asked under the same lock hold as the reads, so the check and the reads see one state of
      // the group.
      if (group.retired()) return orv::PublishedCode(kFace, orv::IoOutcome::kNotAccepted);
      orv::ReadTargets targets;
      targets.values = values.get();
      targets.qualities = qualities.get();
      targets.timestamps = timestamps.get();
      // The source stays at its default because each item's own max age decides here;
      // CIOPCSyncIO::Read passes a source and no ages instead.
      orv::ReadItems(group, kFace, orv::ReadFrom{}, pdwMaxAge, dwCount, phServer, targets, errors.get());
    }
    // Must come before the releases: release() nulls the array's pointer, and errors.get() would
    // then be null.
    const HRESULT overall = orv::OverallResult(errors.get(), dwCount);
    *ppvValues = values.release();
    *ppwQualities = qualities.release();
    *ppftTimeStamps = timestamps.release();
    *ppErrors = errors.release();
    return overall;
  });
}

STDMETHODIMP CIOPCSyncIO2::WriteVQT(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT,
                                    HRESULT** ppErrors) {
  return orv::TracedCall("IOPCSyncIO2", "WriteVQT", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pItemVQT) || ppErrors == nullptr)
      return E_INVALIDARG;
    // The batch throws std::bad_alloc when memory runs out, and no exception may leave a COM
    // method.
    return orv::ComBoundary([&]() -> HRESULT {
      orv::TaskArray<HRESULT> errors(dwCount);
      if (!errors.allocated()) return E_OUTOFMEMORY;
      // Values and stamps become parallel arrays with one index per handle. They have to outlive
      // Dispatch, which reads an unconverted value from here again.
      const orv::VqtEntries entries = orv::UnpackVqt(dwCount, pItemVQT);
      orv::WriteBatch batch(dwCount);  // declared before the lock: it releases replaced values
      COPCGroup& group = owner();
      {
        orv::LibraryState& library = orv::Library();
        // Loaded once, so that one setting holds for the whole call even if the host changes it
        // meanwhile.
        const bool convert = library.callbacks.convertWrittenValues.load();
        orv::LockGuard guard(orv::Library().lock);
        if (group.retired()) return orv::PublishedCode(kFace, orv::IoOutcome::kNotAccepted);
        orv::WriteItems(group, kFace, batch, dwCount, phServer, entries.values.data(), convert, errors.get(),
                        entries.stamps.data());
      }
      batch.Dispatch(group, entries.values.data(), errors.get());  // the host may still refuse some
      // Dispatch can replace an entry's S_OK with the host's refusal, so a result taken earlier
      // could report S_OK for a refused write.
      const HRESULT overall = orv::OverallResult(errors.get(), dwCount);
      *ppErrors = errors.release();
      return overall;
    });
  });
}
