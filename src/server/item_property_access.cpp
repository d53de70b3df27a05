/*
 * Answers questions about the properties of tags: which ones a tag has, with their types and
 * descriptions, and what their values are. The functions that clients' calls reach by item ID take
 * the library lock themselves and find the tag with FindTag; FillItemProperties expects the lock
 * to be held already, so one hold can cover many items. Results are built in TaskArrays and
 * released to the caller's pointers only when nothing more can fail, so a failed call leaves those
 * pointers null.
 */
#include "server/item_property_access.h"

#include <cstdint>
#include <vector>

#include "core/boundary.h"
#include "core/task_memory.h"
#include "groups/task_array.h"
#include "orvane/opc.h"
#include "server/standard_properties.h"

namespace orv {

namespace {

// The tag `itemId` names, or null (a branch is no tag).
const CProcessTag* FindTag(LibraryState& state, const WCHAR* itemId) ORV_REQUIRES(state.lock) {
  // The node belongs to the address space, so the pointer may be used only while the lock is held.
  const CProcessTag* node = state.addressSpace.lookup(WStringView(itemId));
  return node != nullptr && node->isTag() ? node : nullptr;
}

// Accepts a null `out`, so that a function can clear the outputs it was given before it rejects
// the call for a missing one.
template <class T>
void ClearOut(T** out) {
  if (out != nullptr) *out = nullptr;
}

// The row of property `id` among `rows`, or null.
const PropertyRow* RowOf(const std::vector<PropertyRow>& rows, DWORD id) {
  // The result points into `rows`, which must outlive it and stay unchanged.
  for (const PropertyRow& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// One entry of FillItemProperties. False when memory ran out (the entry may
// hold a part, which FreeItemProperties frees).
bool FillProperty(const CProcessTag& tag, const PropertyRow* row, DWORD id, bool withValues,
                  OPCITEMPROPERTY& entry) {
  entry.dwPropertyID = id;
  VariantInit(&entry.vValue);
  // An ID the tag lacks is an error of this entry alone. True is returned so that the remaining
  // properties are still filled.
  if (row == nullptr) {
    entry.hrErrorID = OPC_E_INVALID_PID;
    return true;
  }
  entry.vtDataType = row->dataType;
  entry.szDescription = DuplicateWideString(row->description, true);
  if (entry.szDescription == nullptr) return false;
  // Only running out of memory stops the whole fill; another read error stays in the entry beside
  // its type and description.
  entry.hrErrorID = withValues ? ReadProperty(tag, id, &entry.vValue) : S_OK;
  return entry.hrErrorID != E_OUTOFMEMORY;
}

}  // namespace

HRESULT FillItemProperties(const CProcessTag& tag, DWORD count, const DWORD* ids, bool withValues,
                           OPCITEMPROPERTIES& out) {
  AssertGlobalLockHeld();
  out = OPCITEMPROPERTIES{};
  const std::vector<PropertyRow> rows = PropertyRowsOf(tag);
  // With a count of 0 the tag's own rows set the size and `ids` is never read, so it may be null.
  // With a count of 2 there are two entries in the order of `ids`, and a repeated ID gets an entry
  // each time.
  const DWORD n = count == 0 ? static_cast<DWORD>(rows.size()) : count;
  TaskArray<OPCITEMPROPERTY> entries(n);
  if (!entries.allocated()) return E_OUTOFMEMORY;
  // The array goes into `out` before it is filled, so that FreeItemProperties can release a partly
  // filled one. That function walks all n entries, so those not yet reached must still hold their
  // initial zeros.
  out.pItemProperties = entries.release();
  out.dwNumProperties = n;
  for (DWORD i = 0; i < n; ++i) {
    const DWORD id = count == 0 ? rows[i].id : ids[i];
    const PropertyRow* row = count == 0 ? &rows[i] : RowOf(rows, id);
    if (!FillProperty(tag, row, id, withValues, out.pItemProperties[i])) {
      FreeItemProperties(out);
      return E_OUTOFMEMORY;
    }
    // A failed property marks the structure, not the return value. If one of three IDs is unknown,
    // its entry holds OPC_E_INVALID_PID, the structure S_FALSE, and this function still returns
    // S_OK.
    if (out.pItemProperties[i].hrErrorID != S_OK) out.hrErrorID = S_FALSE;
  }
  return S_OK;
}

void FreeItemProperties(OPCITEMPROPERTIES& properties) {
  for (DWORD i = 0; i < properties.dwNumProperties && properties.pItemProperties != nullptr; ++i) {
    OPCITEMPROPERTY& entry = properties.pItemProperties[i];
    FreeTaskMemory(entry.szItemID);
    FreeTaskMemory(entry.szDescription);
    VariantClear(&entry.vValue);
  }
  FreeTaskMemory(properties.pItemProperties);
  // The reset leaves a count of 0 and a null array, so freeing the same structure again finds no
  // entries.
  properties = OPCITEMPROPERTIES{};
}

HRESULT GetPropertiesOfItems(LibraryState& state, DWORD itemCount, const WCHAR* const* itemIds,
                             bool withValues, DWORD count, const DWORD* ids, OPCITEMPROPERTIES** out) {
  ClearOut(out);
  if (itemCount == 0 || out == nullptr || !CountedArraysGiven(itemCount, itemIds) ||
      !CountedArraysGiven(count, ids))
    return E_INVALIDARG;
  // Every entry is a structure of its own: the product is what is allocated.
  if (uint64_t{itemCount} * (count == 0 ? 1 : count) > kMaxCountPerCall) return E_INVALIDARG;

  TaskArray<OPCITEMPROPERTIES> results(itemCount);
  if (!results.allocated()) return E_OUTOFMEMORY;
  HRESULT overall = S_OK;
  // Held across the whole loop: FillItemProperties asserts it, and the tag pointers stay valid
  // while their properties are read.
  LockGuard hold(state.lock);
  for (DWORD i = 0; i < itemCount; ++i) {
    OPCITEMPROPERTIES& entry = results[i];
    const CProcessTag* tag = nullptr;
    // A bad item ID fails only its own entry, and the items after it are still answered.
    if (itemIds[i] == nullptr || itemIds[i][0] == 0) {
      entry.hrErrorID = OPC_E_INVALIDITEMID;
    } else if ((tag = FindTag(state, itemIds[i])) == nullptr) {
      entry.hrErrorID = OPC_E_UNKNOWNITEMID;
    } else if (FillItemProperties(*tag, count, ids, withValues, entry) == E_OUTOFMEMORY) {
      // Entry i was already released by FillItemProperties, so only the entries before it are
      // freed here.
      for (DWORD j = 0; j < i; ++j) FreeItemProperties(results[j]);
      return E_OUTOFMEMORY;
    }
    if (entry.hrErrorID != S_OK) overall = S_FALSE;
  }
  *out = results.release();
  return overall;
}

HRESULT QueryAvailableItemProperties(LibraryState& state, const WCHAR* itemId, DWORD* count, DWORD** ids,
                                     WCHAR*** descriptions, VARTYPE** dataTypes) {
  if (count != nullptr) *count = 0;
  ClearOut(ids);
  ClearOut(descriptions);
  ClearOut(dataTypes);
  if (itemId == nullptr || count == nullptr || ids == nullptr || descriptions == nullptr ||
      dataTypes == nullptr)
    return E_INVALIDARG;

  LockGuard hold(state.lock);
  const CProcessTag* tag = FindTag(state, itemId);
  if (tag == nullptr) return OPC_E_UNKNOWNITEMID;
  const std::vector<PropertyRow> rows = PropertyRowsOf(*tag);
  const DWORD n = static_cast<DWORD>(rows.size());
  // All three arrays are obtained before the first text is copied, so a failure here has no texts
  // to free.
  TaskArray<DWORD> idArray(n);
  TaskArray<WCHAR*> textArray(n);
  TaskArray<VARTYPE> typeArray(n);
  if (!idArray.allocated() || !textArray.allocated() || !typeArray.allocated()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < n; ++i) {
    idArray[i] = rows[i].id;
    typeArray[i] = rows[i].dataType;
    textArray[i] = DuplicateWideString(rows[i].description, true);
    // The array does not free the texts it points to. If the copy for i = 3 fails, the loop frees
    // texts 2, 1 and 0.
    if (textArray[i] == nullptr) {
      while (i > 0) FreeTaskMemory(textArray[--i]);
      return E_OUTOFMEMORY;
    }
  }
  *count = n;
  *ids = idArray.release();
  *descriptions = textArray.release();
  *dataTypes = typeArray.release();
  return S_OK;
}

HRESULT GetItemPropertyValues(LibraryState& state, const WCHAR* itemId, DWORD count, const DWORD* ids,
                              VARIANT** values, HRESULT** errors) {
  ClearOut(values);
  ClearOut(errors);
  // A count of 0 is a missing argument, as everywhere else in the library.
  if (itemId == nullptr || count == 0 || !CountedArraysGiven(count, ids) || values == nullptr ||
      errors == nullptr)
    return E_INVALIDARG;

  LockGuard hold(state.lock);
  const CProcessTag* tag = FindTag(state, itemId);
  if (tag == nullptr) return OPC_E_UNKNOWNITEMID;
  TaskArray<VARIANT> valueArray(count);
  TaskArray<HRESULT> errorArray(count);
  if (!valueArray.allocated() || !errorArray.allocated()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) {
    VariantInit(&valueArray[i]);
    errorArray[i] = ReadProperty(*tag, ids[i], &valueArray[i]);
    // Other errors stay in their entry and the loop goes on.
    if (errorArray[i] == E_OUTOFMEMORY) {
      // Nothing half-filled goes back: every copy so far is released.
      for (DWORD j = 0; j <= i; ++j) VariantClear(&valueArray[j]);
      return E_OUTOFMEMORY;
    }
  }
  *values = valueArray.release();
  *errors = errorArray.release();
  return S_OK;
}

HRESULT LookupPropertyItemIds(LibraryState& state, const WCHAR* itemId, DWORD count, const DWORD* ids,
                              WCHAR*** newItemIds, HRESULT** errors) {
  ClearOut(newItemIds);
  ClearOut(errors);
  if (itemId == nullptr || count == 0 || !CountedArraysGiven(count, ids) || newItemIds == nullptr ||
      errors == nullptr)
    return E_INVALIDARG;

  // The lock is held only to find the tag and learn which IDs it has.
  std::vector<HRESULT> results(count, S_FALSE);
  {
    LockGuard hold(state.lock);
    const CProcessTag* tag = FindTag(state, itemId);
    if (tag == nullptr) return OPC_E_UNKNOWNITEMID;
    for (DWORD i = 0; i < count; ++i) {
      // An entry left at S_FALSE means that the tag has the property but no item ID is given for
      // it.
      if (!HasProperty(*tag, ids[i])) results[i] = OPC_E_INVALID_PID;
    }
  }
  TaskArray<WCHAR*> idArray(count);  // every entry stays null
  TaskArray<HRESULT> errorArray(count);
  if (!idArray.allocated() || !errorArray.allocated()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) errorArray[i] = results[i];
  *newItemIds = idArray.release();
  *errors = errorArray.release();
  // No entry is ever S_OK, so the call as a whole cannot be either.
  return S_FALSE;
}

}  // namespace orv
