/*
 * Enumerates the attributes of a group's items to a client, from values copied out of the items
 * beforehand. Next asks BeginNext for the range to return, fills a task-memory array from the
 * stored attributes, and finishes with EndNext, or with Rewind when memory runs out. The client
 * owns the array and the two strings in each entry.
 */
#include "groups/item_enumerator.h"

#include "core/boundary.h"
#include "core/task_memory.h"
#include "core/trace.h"
#include "groups/opc_item.h"

namespace orv {

ItemAttributes::ItemAttributes(const COPCItem& item)
    : accessPath(item.branchPath()),
      itemId(item.leafName()),
      active(item.active() ? TRUE : FALSE),
      clientHandle(item.clientHandle()),
      serverHandle(item.serverHandle()),
      accessRights(item.accessRights()),
      requestedType(item.requestedType()),
      canonicalType(item.canonicalType()) {}

}  // namespace orv

// Both entries lead to the same interface pointer, which keeps the object's COM identity: a query
// for IUnknown gives the same address each time.
const orv::InterfaceEntry<CIOPCItemEnum> CIOPCItemEnum::kInterfaces[2] = {
    {&IID_IUnknown, orv::SelfAs<CIOPCItemEnum, IEnumOPCItemAttributes>},
    {&IID_IEnumOPCItemAttributes, orv::SelfAs<CIOPCItemEnum, IEnumOPCItemAttributes>},
};

namespace {

// Also takes a partly filled array: the block starts zeroed, so entries that were never reached
// have null string pointers.
void FreeEntries(OPCITEMATTRIBUTES* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    orv::FreeWideString(entries[i].szAccessPath, true);
    orv::FreeWideString(entries[i].szItemID, true);
  }
  orv::FreeTaskMemory(entries);
}

// False when either string could not be copied. The other one may have been allocated by then, so
// the caller must still free this entry.
bool Fill(OPCITEMATTRIBUTES& entry, const orv::ItemAttributes& item) {
  entry.szAccessPath = orv::DuplicateWideString(item.accessPath.c_str(), true);
  entry.szItemID = orv::DuplicateWideString(item.itemId.c_str(), true);
  entry.bActive = item.active;
  entry.hClient = item.clientHandle;
  entry.hServer = item.serverHandle;
  entry.dwAccessRights = item.accessRights;
  entry.vtRequestedDataType = item.requestedType;
  entry.vtCanonicalDataType = item.canonicalType;
  entry.dwEUType = OPC_NOENUM;
  // No blob, and vEUInfo VT_EMPTY: the block is zero-filled.
  return entry.szAccessPath != nullptr && entry.szItemID != nullptr;
}

}  // namespace

STDMETHODIMP CIOPCItemEnum::Next(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) {
  return orv::TracedCall("IEnumOPCItemAttributes", "Next", [&]() -> HRESULT {
    // Held until the call returns, so it spans the choice of the range, the copying and the final
    // EndNext or Rewind.
    auto hold = NextLock();
    orv::ClearOutputs(ppItemArray);
    orv::NextRange range;
    const HRESULT hr =
        BeginNext(celt, ppItemArray != nullptr, pceltFetched, orv::NullFetchedCheck::kAfterEmptyList, &range);
    if (hr != S_OK) return hr;
    OPCITEMATTRIBUTES* entries = nullptr;
    if (range.count != 0) {
      entries =
          static_cast<OPCITEMATTRIBUTES*>(orv::AllocTaskMemory(range.count * sizeof(OPCITEMATTRIBUTES)));
      bool filled = entries != nullptr;
      // Stops at the first entry that fails; the test of filled also skips the loop when the array
      // itself could not be had.
      for (size_t i = 0; filled && i < range.count; ++i) filled = Fill(entries[i], at(range.first + i));
      if (!filled) {
        if (entries != nullptr) FreeEntries(entries, range.count);
        // Gives the range back, so no item is lost to the client. If a range of 3 starting at item
        // 4 fails on item 5, the next call starts at item 4 again.
        Rewind(range);
        return E_OUTOFMEMORY;  // the array null and the count 0, as BeginNext left them
      }
    }
    *ppItemArray = entries;
    return EndNext(celt, range, pceltFetched);
  });
}
