/*
 * Runs a group's life from creation to freeing, and keeps its items in step with the tags they
 * observe. Creation fills the group, hands out the client's first reference and only then lists
 * it, undoing the earlier steps when a later one fails. Client references and the owner's list
 * each keep the group alive through holds, and the last hold to go frees it. Item, listing and
 * request-ID changes need the global lock, which their methods assert; the data-callback lookups
 * go through the interface slots without it.
 */
#include "groups/opc_group.h"

#include "core/library_state.h"
#include "core/trace.h"
#include "groups/group_handles.h"

using orv::CProcessTag;

COPCGroup::COPCGroup(orv::GroupOwner& owner, orv::GroupState state)
    : owner_(owner), state_(std::move(state)) {}

// May run on a thread that already holds the lock, through Discard in CreateListedGroup or
// ReleaseHold in OnUnlisted, so the guard depends on the lock being re-enterable. After Retire the
// item table is empty and the detach does nothing.
COPCGroup::~COPCGroup() {
  orv::LockGuard guard(orv::Library().lock);
  items_.DetachAllFromTags();
  // The handle is 0 until OnListed, so a group whose creation failed has none to give back.
  if (serverHandle_ != 0) orv::RetireGroupHandle(serverHandle_);
  // The items and requests themselves are destroyed with the members, after
  // the lock has been released: nothing can reach them any more.
}

STDMETHODIMP COPCGroup::QueryInterface(REFIID riid, void** ppv) {
  return orv::TracedQueryInterface("group", riid, [&]() -> HRESULT {
    // Two IIDs may name the same slot: IOPCSyncIO2 derives from IOPCSyncIO, for example, so one
    // object serves both.
    static const orv::InterfaceEntry<COPCGroup> kInterfaces[] = {
        {&IID_IUnknown, orv::SelfAs<COPCGroup, IUnknown>},
        {&IID_IOPCGroupStateMgt, orv::MadeOnRequest<COPCGroup, CIOPCGroupStateMgt2, &COPCGroup::stateMgt_>},
        {&IID_IOPCItemMgt, orv::MadeOnRequest<COPCGroup, CIOPCItemMgt, &COPCGroup::itemMgt_>},
        {&IID_IOPCSyncIO, orv::MadeOnRequest<COPCGroup, CIOPCSyncIO2, &COPCGroup::syncIO_>},
        {&IID_IOPCAsyncIO2, orv::MadeOnRequest<COPCGroup, CIOPCAsyncIO3, &COPCGroup::asyncIO2_>},
        {&IID_IConnectionPointContainer,
         orv::MadeOnRequest<COPCGroup, CIOPCGroupConnectionContainer, &COPCGroup::connections_>},
        {&IID_IDataObject, orv::MadeOnRequest<COPCGroup, CIOPCDataObject, &COPCGroup::dataObject_>},
        {&IID_IOPCAsyncIO, orv::MadeOnRequest<COPCGroup, CIOPCAsyncIO, &COPCGroup::asyncIO_>},
        // The DA 3.0 interfaces; the first three are the objects above.
        {&IID_IOPCGroupStateMgt2, orv::MadeOnRequest<COPCGroup, CIOPCGroupStateMgt2, &COPCGroup::stateMgt_>},
        {&IID_IOPCSyncIO2, orv::MadeOnRequest<COPCGroup, CIOPCSyncIO2, &COPCGroup::syncIO_>},
        {&IID_IOPCAsyncIO3, orv::MadeOnRequest<COPCGroup, CIOPCAsyncIO3, &COPCGroup::asyncIO2_>},
        {&IID_IOPCItemDeadbandMgt,
         orv::MadeOnRequest<COPCGroup, CIOPCItemDeadbandMgt, &COPCGroup::itemDeadbandMgt_>},
        {&IID_IOPCItemSamplingMgt,
         orv::MadeOnRequest<COPCGroup, CIOPCItemSamplingMgt, &COPCGroup::itemSamplingMgt_>},
    };
    return orv::QueryInterfaceFrom(*this, kInterfaces, riid, ppv, E_OUTOFMEMORY);
  });
}

void COPCGroup::OnFirstReference() noexcept {
  // It comes only from a creation or from a hand-out of a listed group under
  // the global lock, never racing the group's freeing: the list's hold is
  // there too.
  AddHold();
  owner_.AddOwnerRef();
}

void COPCGroup::OnLastRelease() noexcept {
  // Taken before ReleaseHold, which may free this group and its owner_ member with it. The owner's
  // reference goes last, so the owner is still there while the group is destroyed.
  orv::GroupOwner& owner = owner_;
  ReleaseHold();  // may free the group (when it is no longer listed)
  owner.ReleaseOwnerRef();
}

DWORD COPCGroup::NextRequestId() {
  orv::AssertGlobalLockHeld();
  // After 0xFFFFFFFF the increment wraps to 0, which is replaced by 1.
  if (++requestIdCounter_ == 0) requestIdCounter_ = 1;
  return requestIdCounter_;
}

orv::ConnectionPoint* COPCGroup::dataCallbackPoint() const {
  CIOPCGroupConnectionContainer* container = connections_.existing();
  return container != nullptr ? &container->point() : nullptr;
}

orv::ComPtr<IOPCDataCallback> COPCGroup::AcquireDataCallback() const {
  orv::ConnectionPoint* point = dataCallbackPoint();
  if (point == nullptr) return {};
  // The point holds what the client's object answered for IOPCDataCallback.
  orv::ComPtr<IUnknown> sink = point->AcquireSink();
  // The reference AcquireSink returned passes on to the result; Adopt adds none, so the caller
  // releases exactly one.
  return orv::ComPtr<IOPCDataCallback>::Adopt(static_cast<IOPCDataCallback*>(sink.release()));
}

bool COPCGroup::HasDataCallback() const {
  orv::ConnectionPoint* point = dataCallbackPoint();
  return point != nullptr && point->HasSink();
}

bool COPCGroup::HasSinkNotConfinedTo(DWORD thread) const {
  const orv::ConnectionPoint* point = dataCallbackPoint();
  if (point != nullptr && point->HasSinkNotConfinedTo(thread)) return true;
  const CIOPCDataObject* data = dataObject();
  return data != nullptr && data->HasSinkNotConfinedTo(thread);
}

void COPCGroup::OnListed(DWORD serverHandle) noexcept {
  orv::AssertGlobalLockHeld();
  serverHandle_ = serverHandle;
  listed_ = true;
  AddHold();
}

void COPCGroup::OnUnlisted() noexcept {
  orv::AssertGlobalLockHeld();
  listed_ = false;
  // Must stay last: the group may be gone when it returns.
  ReleaseHold();
}

orv::RetiredContents COPCGroup::Retire() noexcept {
  orv::AssertGlobalLockHeld();
  orv::RetiredContents contents;
  retired_ = true;
  // Detached before the move, so that no tag update can reach an item once the caller holds the
  // contents. The items keep their addresses; only the table that owns them changes.
  items_.DetachAllFromTags();
  contents.items = std::move(items_);
  contents.requests.swap(requests_);
  return contents;
}

COPCItem& COPCGroup::AddItem(std::unique_ptr<COPCItem> item) {
  orv::AssertGlobalLockHeld();
  // If this throws, `item` is still owned by the parameter and is destroyed with it.
  COPCItem& added = items_.add(item);
  if (CProcessTag* tag = added.tag()) {
    try {
      tag->observers.attach(added);
    } catch (...) {
      items_.remove(added.serverHandle());  // destroyed here
      throw;
    }
    // Counted only once the attach has succeeded, so the failure path above has no count to take
    // back.
    ++tag->itemRefCount;
  }
  return added;
}

void COPCGroup::CopyItemsFrom(const COPCGroup& source) {
  orv::AssertGlobalLockHeld();
  try {
    for (const COPCItem* item : source.items_.inListOrder())
      AddItem(std::make_unique<COPCItem>(*this, *item));
  } catch (...) {
    // Counts and observers are undone before the table is replaced, because the assignment deletes
    // the items and a tag must not be left observing freed memory.
    UncountItems();
    items_ = orv::ItemTable();
    throw;
  }
}

void COPCGroup::UncountItems() noexcept {
  orv::AssertGlobalLockHeld();
  // Counts go down before the detach, while the items can still be asked for the tag they were
  // counted on.
  items_.forEach([](COPCItem& item) {
    orv::AssertGlobalLockHeld();
    if (CProcessTag* tag = item.tag()) --tag->itemRefCount;
  });
  items_.DetachAllFromTags();
}

namespace orv {

HRESULT CreateListedGroup(GroupOwner& owner, GroupState state, const COPCGroup* itemsFrom, REFIID riid,
                          void** ppUnk, DWORD* serverHandle) {
  AssertGlobalLockHeld();
  // The group starts with no reference and no hold, so until QueryInterface succeeds it can only
  // be freed through Discard.
  auto* group = new COPCGroup(owner, std::move(state));
  try {
    if (itemsFrom != nullptr) group->CopyItemsFrom(*itemsFrom);
  } catch (...) {
    COPCGroup::Discard(group);
    throw;
  }
  // Success gives the group its first client reference, and with it a hold and a reference on the
  // owner. From here on Release, not Discard, is the way to free it.
  const HRESULT hr = group->QueryInterface(riid, ppUnk);
  if (FAILED(hr)) {
    group->UncountItems();
    COPCGroup::Discard(group);
    return hr;
  }
  const DWORD handle = owner.AttachGroup(group);
  if (handle == 0) {
    // Needed before the Release: the destructor detaches the items but leaves the tags'
    // itemRefCount as it is.
    group->UncountItems();
    auto* unknown = static_cast<IUnknown*>(*ppUnk);
    *ppUnk = nullptr;
    unknown->Release();  // the only reference: the group goes with it
    return E_OUTOFMEMORY;
  }
  // Adds the list's hold to the client's, so the group survives the client's last Release for as
  // long as it stays listed.
  group->OnListed(handle);
  *serverHandle = handle;
  return S_OK;
}

}  // namespace orv
