#include "server/item_property_access.h"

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
  const CProcessTag* node = state.addressSpace.lookup(WStringView(itemId));
  return node != nullptr && node->isTag() ? node : nullptr;
}

template <class T>
void ClearOut(T** out) {
  if (out != nullptr) *out = nullptr;
}

}  // namespace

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
  TaskArray<DWORD> idArray(n);
  TaskArray<WCHAR*> textArray(n);
  TaskArray<VARTYPE> typeArray(n);
  if (!idArray.allocated() || !textArray.allocated() || !typeArray.allocated()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < n; ++i) {
    idArray[i] = rows[i].id;
    typeArray[i] = rows[i].dataType;
    textArray[i] = DuplicateWideString(rows[i].description, true);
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
      if (!HasProperty(*tag, ids[i])) results[i] = OPC_E_INVALID_PID;
    }
  }
  TaskArray<WCHAR*> idArray(count);  // every entry stays null
  TaskArray<HRESULT> errorArray(count);
  if (!idArray.allocated() || !errorArray.allocated()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) errorArray[i] = results[i];
  *newItemIds = idArray.release();
  *errors = errorArray.release();
  return S_FALSE;
}

}  // namespace orv
