#include "groups/item_management.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "orvane/opc.h"

namespace orv {

namespace {

// The tag an item may follow: a tag (not a branch) that is not suspended.
CProcessTag* FindUsableTag(const WString& path, const WString& itemId) {
  AssertGlobalLockHeld();
  CProcessTag* node = Library().addressSpace.lookup(path, itemId);
  return node != nullptr && node->isTag() && node->enabled != 0 ? node : nullptr;
}

// Resolves the definition and, with the lock held and the tag found and
// accepted, calls accept(tag) for its result. The unknown-item callback, if
// needed, runs between two holdings of the lock.
template <typename Accept>
HRESULT Resolve(const ItemDefinition& definition, ItemResult* result, Accept&& accept) {
  const WString path = TextOf(definition.accessPath);
  const WString itemId = TextOf(definition.itemId);
  if (itemId.empty()) return OPC_E_INVALIDITEMID;
  LibraryState& library = Library();
  for (int attempt = 0;; ++attempt) {
    {
      LockGuard guard(library.lock);
      if (CProcessTag* tag = FindUsableTag(path, itemId)) {
        const HRESULT typeResult = CheckRequestedType(tag->value, definition.requestedType);
        if (typeResult != S_OK) return typeResult;
        result->serverHandle = 0;
        result->canonicalType = tag->value.vt;
        result->accessRights = tag->accessRights;
        return accept(*tag);
      }
    }
    OrvaneUnknownItemNotify notify = library.callbacks.unknownItem.load();
    if (attempt > 0 || notify == nullptr) return OPC_E_UNKNOWNITEMID;
    // The host may create or resume the tag here; it is looked up once more.
    orv::TraceHostCallback("UnknownItemNotify", itemId.c_str());
    notify(path.c_str(), itemId.c_str());
  }
}

}  // namespace

HRESULT CheckRequestedType(const VARIANT& value, VARTYPE requested) {
  if (requested == VT_EMPTY) return S_OK;
  VARIANT converted;
  VariantInit(&converted);
  const HRESULT hr = VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, requested);
  VariantClear(&converted);
  return SUCCEEDED(hr) ? S_OK : OPC_E_BADTYPE;
}

HRESULT ValidateItem(const ItemDefinition& definition, ItemResult* result) {
  return Resolve(definition, result, [](CProcessTag&) { return S_OK; });
}

HRESULT AddItemTo(COPCGroup& group, const ItemDefinition& definition, ItemResult* result) {
  ItemResult found;
  const HRESULT hr = Resolve(definition, &found, [&](CProcessTag& tag) -> HRESULT {
    AssertGlobalLockHeld();  // Resolve calls it with the lock held
    if (group.retired()) return E_FAIL;
    return ComBoundary([&] {
      AssertGlobalLockHeld();
      COPCItem& item = group.AddItem(std::make_unique<COPCItem>(group, tag, definition));
      found.serverHandle = item.serverHandle();
      return S_OK;
    });
  });
  if (hr == S_OK) *result = found;
  return hr;
}

bool RemoveItemFrom(COPCGroup& group, DWORD serverHandle) {
  std::unique_ptr<COPCItem> removed;  // destroyed last, without the lock
  OrvaneItemRemovalNotify notify = nullptr;
  DWORD tagHandle = 0;
  WString tagName;
  {
    LockGuard guard(Library().lock);
    removed = group.items().remove(serverHandle);
    if (removed == nullptr) return false;
    if (CProcessTag* tag = removed->tag()) {
      tag->observers.detach(*removed);
      --tag->itemRefCount;
      notify = tag->itemRefCount <= 0 ? Library().callbacks.itemRemoval.load() : nullptr;
      if (notify != nullptr) {
        tagHandle = tag->handle;
        try {
          tagName = tag->itemId();
        } catch (const std::bad_alloc&) {
          notify = nullptr;  // the item goes all the same; the host is not told
        }
      }
    }
  }
  if (notify != nullptr) {
    orv::TraceHostCallback("ItemRemovalNotify", tagName.c_str());
    notify(tagHandle, OLESTR(""), tagName.c_str());
  }
  return true;
}

}  // namespace orv
