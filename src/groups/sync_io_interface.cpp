/*
 * Serves a group's plain synchronous read and write. Each call checks its arguments, allocates its
 * results and then locks the library for the item work, which ReadItems and WriteItems do handle
 * by handle. A read is complete when the lock is dropped; a write still has to pass its batch to
 * the host, and only then are its results final.
 */
#include "groups/sync_io_interface.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"
#include "groups/write_batch.h"

STDMETHODIMP CIOPCSyncIO::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                               OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCSyncIO", "Read", [&]() -> HRESULT {
    // Nulled ahead of the checks, so that a failing call leaves no stale pointer for the client to
    // free.
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (ppItemValues != nullptr) *ppItemValues = nullptr;
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || dwCount == 0 ||
        !orv::CountedArraysGiven(dwCount, phServer) || ppItemValues == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    orv::TaskArray<HRESULT> errors(dwCount);
    orv::TaskArray<OPCITEMSTATE> states(dwCount);
    if (!errors.allocated() || !states.allocated()) return E_OUTOFMEMORY;
    {
      COPCGroup& group = owner();
      orv::LockGuard guard(orv::Library().lock);
      if (group.retired()) return orv::PublishedCode(orv::IoInterface::kSyncIO, orv::IoOutcome::kNotAccepted);
      orv::ReadTargets targets;
      // One OPCITEMSTATE carries an item's value, quality and timestamp together, so the separate
      // targets that ReadMaxAge fills stay unset.
      targets.states = states.get();
      orv::ReadItems(group, orv::IoInterface::kSyncIO, orv::ReadFromSource(dwSource), nullptr, dwCount,
                     phServer, targets, errors.get());
    }
    // One bad handle among three, with results S_OK, OPC_E_INVALIDHANDLE, S_OK, gives S_FALSE, and
    // both arrays are still handed over.
    const HRESULT overall = orv::OverallResult(errors.get(), dwCount);
    *ppItemValues = states.release();
    *ppErrors = errors.release();
    return overall;
  });
}

STDMETHODIMP CIOPCSyncIO::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                                HRESULT** ppErrors) {
  return orv::TracedCall("IOPCSyncIO", "Write", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pItemValues) || ppErrors == nullptr)
      return E_INVALIDARG;
    return orv::ComBoundary([&]() -> HRESULT {
      orv::TaskArray<HRESULT> errors(dwCount);
      if (!errors.allocated()) return E_OUTOFMEMORY;
      orv::WriteBatch batch(dwCount);  // declared before the lock: it releases replaced values
      COPCGroup& group = owner();
      {
        orv::LibraryState& library = orv::Library();
        const bool convert = library.callbacks.convertWrittenValues.load();
        orv::LockGuard guard(orv::Library().lock);
        if (group.retired())
          return orv::PublishedCode(orv::IoInterface::kSyncIO, orv::IoOutcome::kNotAccepted);
        // Fills the batch and the per-item errors; an item refused here is skipped by Dispatch and
        // keeps its error.
        orv::WriteItems(group, orv::IoInterface::kSyncIO, batch, dwCount, phServer, pItemValues, convert,
                        errors.get());
      }
      // Runs outside the lock's scope because the host's callbacks run in it and storing an
      // accepted value takes the lock again. The client's array is passed once more because the
      // batch keeps copies of converted values only.
      batch.Dispatch(group, pItemValues, errors.get());  // the host may still refuse some
      const HRESULT overall = orv::OverallResult(errors.get(), dwCount);
      *ppErrors = errors.release();
      return overall;
    });
  });
}
