/*
 * Moves a client's browse position through the tag tree and turns it, with names and filters, into
 * listings and item IDs. The position is kept between calls, so a result depends on the moves made
 * before it. The tree's shape is looked at afresh under the lock, because a flat name space
 * changes the rules: DOWN and TO fail, a listing resets the position, and a name counts as a whole
 * item ID.
 */
#include "server/browse_session.h"

#include "com/com_ptr.h"
#include "com/string_enumerator.h"
#include "core/boundary.h"
#include "core/task_memory.h"
#include "orvane/opc.h"
#include "server/browse_listing.h"

namespace orv {

namespace {

// Makes null and empty text the same, so the code below needs no null checks. The view does not
// own the text and is valid only as long as the caller's string.
WStringView TextOrEmpty(const WCHAR* text) {
  return text != nullptr ? WStringView(text) : WStringView();
}

}  // namespace

bool BrowseSession::isHierarchical() const {
  LockGuard hold(state_.lock);
  return IsHierarchical(state_.addressSpace.root());
}

HRESULT BrowseSession::changePosition(DWORD direction, const WCHAR* text) {
  LockGuard hold(state_.lock);
  // UP needs no node, only the path: a client whose branch the host removed
  // climbs out of it one level at a time, also when the removal left the
  // name space flat (with nothing to browse into, but the path still there).
  if (direction == OPC_BROWSE_UP) return position_.moveUp() ? S_OK : E_FAIL;
  const CProcessTag& root = state_.addressSpace.root();
  // This also refuses TO with an empty path, so in a flat name space only UP or a listing leads a
  // leftover position back to the root.
  if (!IsHierarchical(root)) return E_FAIL;
  const WCHAR qualifier = state_.addressSpace.qualifierChar();
  bool moved = false;
  switch (direction) {
    case OPC_BROWSE_DOWN:
      // Only the part after the last qualifier counts. With '.' as qualifier, DOWN to "Area1.Temp"
      // looks for "Temp" right below the current node, while TO walks Area1, then Temp, from the
      // root.
      moved = position_.moveDown(root, TextOrEmpty(text), qualifier);
      break;
    case OPC_BROWSE_TO:
      moved = position_.moveTo(root, TextOrEmpty(text), qualifier);
      break;
    default:
      break;  // an unknown direction moves nowhere
  }
  return moved ? S_OK : E_FAIL;
}

HRESULT BrowseSession::browseItemIds(DWORD kind, const WCHAR* filter, VARTYPE dataType, DWORD accessRights,
                                     IEnumString** result) {
  if (!orv::ClearOutputs(result)) return E_INVALIDARG;
  // The pattern is read once for the whole listing, outside the lock.
  const WStringView filterText = TextOrEmpty(filter);
  const NamePattern pattern(filterText);
  LeafFilter leafFilter;
  // The filter points at the local pattern, which therefore has to outlive the ListNames call
  // below.
  leafFilter.pattern = filterText.empty() ? nullptr : &pattern;
  leafFilter.dataType = dataType;
  leafFilter.accessRights = accessRights;

  auto* made = new (std::nothrow) CIOPCStringEnum();
  if (made == nullptr) return E_OUTOFMEMORY;
  // This reference belongs to the ComPtr, which drops it on every way out, so a listing that
  // breaks off leaks nothing.
  made->AddRef();
  const ComPtr<CIOPCStringEnum> names = ComPtr<CIOPCStringEnum>::Adopt(made);
  {
    LockGuard hold(state_.lock);
    const CProcessTag& root = state_.addressSpace.root();
    if (!IsHierarchical(root)) {
      // Names left from a time when the tree had branches may match no node now, and the listing
      // would come out empty. Once cleared, the position resolves to the root, and it stays there
      // for later calls.
      position_.clear();
      kind = OPC_FLAT;
    }
    const WCHAR qualifier = state_.addressSpace.qualifierChar();
    if (const CProcessTag* start = position_.resolve(root, qualifier)) {
      ListNames(*start, kind, leafFilter, qualifier, [&](WStringView name) { names->Append(WString(name)); });
    }
  }
  // The caller's own reference, which outlasts the ComPtr.
  names->AddRef();
  *result = names.get();
  return S_OK;
}

HRESULT BrowseSession::getItemId(const WCHAR* name, WCHAR** result) {
  if (!orv::ClearOutputs(result)) return E_INVALIDARG;
  const WStringView dataId = TextOrEmpty(name);
  WString itemId;
  {
    LockGuard hold(state_.lock);
    const WCHAR qualifier = state_.addressSpace.qualifierChar();
    if (dataId.empty()) {
      itemId = position_.joined(qualifier);
    } else {
      const CProcessTag& root = state_.addressSpace.root();
      // At position Area1, "Temp" becomes "Area1.Temp". In a flat name space a leftover position
      // is ignored here but, unlike in a listing, not cleared.
      itemId = IsHierarchical(root) ? position_.itemIdOf(dataId, qualifier) : WString(dataId);
      // A branch that is no tag passes too, since the walk goes by short names.
      if (FindNode(root, itemId, qualifier) == nullptr) return OPC_E_INVALIDITEMID;
    }
  }
  *result = DuplicateWideString(itemId.c_str(), true);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

void BrowseSession::clear() {
  LockGuard hold(state_.lock);
  position_.clear();
}

}  // namespace orv
