// CIOPCItemEnum: IEnumOPCItemAttributes over a snapshot of a group's items,
// taken by CreateEnumerator. It holds its own copies of what it reports and
// no reference to the group.
#pragma once

#include "com/enumerator.h"
#include "core/library_state.h"
#include "orvane/opc.h"
#include "tagdb/process_tag.h"

class COPCItem;

namespace orv {

// What the enumerator reports of one item.
struct ItemAttributes {
  explicit ItemAttributes(const COPCItem& item) ORV_REQUIRES(Library().lock);
  WString accessPath;  // the item's branchPath
  WString itemId;      // the item's leafName
  BOOL active;
  DWORD clientHandle;
  DWORD serverHandle;
  DWORD accessRights;
  VARTYPE requestedType;
  VARTYPE canonicalType;
};

}  // namespace orv

class CIOPCItemEnum final
    : public orv::ListEnumerator<CIOPCItemEnum, IEnumOPCItemAttributes, orv::ItemAttributes> {
 public:
  static const orv::InterfaceEntry<CIOPCItemEnum> kInterfaces[2];

  CIOPCItemEnum() = default;
  CIOPCItemEnum(const CIOPCItemEnum& other) = default;

  // Up to celt entries from the cursor on, in one task-memory array the
  // client frees with every string in it: S_OK when all celt were given,
  // S_FALSE when fewer were left (none at the end). *ppItemArray and
  // *pceltFetched (when given) are always written: null and 0 whenever
  // nothing is handed out. A null ppItemArray is E_INVALIDARG; an empty
  // list S_FALSE before the other checks; a null pceltFetched with celt
  // other than 1 E_POINTER; the cursor at the end S_FALSE. The array has as
  // many entries as are handed out (none, and a null array, when celt is
  // 0), so a large celt costs nothing. When memory runs out the result is
  // E_OUTOFMEMORY with nothing handed out and the cursor where it was: a
  // failure that said S_FALSE would leave a client reading an array that
  // was never written.
  STDMETHOD(Next)(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) override;

 private:
  friend class orv::ComObject<CIOPCItemEnum, IEnumOPCItemAttributes>;
  ~CIOPCItemEnum() = default;
};
