// COPCGroup: a client's group of items, with its state, its item table, its
// pending requests and its interface objects, which share the group's one
// reference count.
//
// Lifetime (com/owner_object.h). A group is freed when the last of its holds
// goes:
//   - the owner's list holds it while it is listed;
//   - the client references hold it, as one hold, from the first AddRef to
//     the last Release; and while they exist the group holds one reference
//     on its owner, so the server object outlives every group a client can
//     still call (and every such group's call to it);
//   - a pass over the server's groups holds each group it visits while it
//     works with the lock released.
// RemoveGroup takes a group out of the list. If clients still reference it
// and the removal was not forced, the group keeps working through their
// references until the last Release (OPC_S_INUSE). Otherwise it is retired:
// its items and requests are destroyed at once and every later call through
// a reference a client or an enumerator still holds answers E_FAIL; the
// memory goes with the last hold, so no call ever reaches a freed object.
// A retired group still answers IUnknown.
#pragma once

#include <memory>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/owner_object.h"
#include "groups/async_io3_interface.h"
#include "groups/async_io_interface.h"
#include "groups/async_request.h"
#include "groups/data_object.h"
#include "groups/group_connection.h"
#include "groups/group_owner.h"
#include "groups/group_state.h"
#include "groups/group_state_mgt2_interface.h"
#include "groups/item_deadband_mgt_interface.h"
#include "groups/item_mgt_interface.h"
#include "groups/item_sampling_mgt_interface.h"
#include "groups/item_table.h"
#include "groups/sync_io2_interface.h"

namespace orv {

using RequestList = std::vector<std::unique_ptr<CAsyncRequest>>;

// What a retired group held, handed to the caller so that it is destroyed
// after the global lock has been released (clearing a value may run a
// client's or the host's code).
struct RetiredContents {
  ItemTable items;
  RequestList requests;
};

}  // namespace orv

class COPCGroup final : public orv::OwnerObject<COPCGroup> {
 public:
  // A group of `owner`, not yet listed, with no reference and no hold.
  // Throws std::bad_alloc.
  COPCGroup(orv::GroupOwner& owner, orv::GroupState state);
  COPCGroup(const COPCGroup&) = delete;
  COPCGroup& operator=(const COPCGroup&) = delete;

  // IUnknown. QueryInterface answers IUnknown (the group itself),
  // IOPCGroupStateMgt and IOPCGroupStateMgt2 (one object), IOPCItemMgt,
  // IOPCSyncIO and IOPCSyncIO2 (one object), IOPCAsyncIO2 and IOPCAsyncIO3
  // (one object), IConnectionPointContainer, IDataObject, IOPCAsyncIO,
  // IOPCItemDeadbandMgt and IOPCItemSamplingMgt (interface objects made on
  // the first request); IOPCPublicGroupStateMgt
  // and anything else is E_NOINTERFACE. A
  // null ppv is E_INVALIDARG, an interface object that cannot be made
  // E_OUTOFMEMORY. AddRef, Release, refCount, AddHold and ReleaseHold are
  // OwnerObject's (see the top of this header).
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;

  // --- Lifetime (see the top of this header). -------------------------------
  // Frees a group that never got a reference or a hold (a failed creation).
  static void Discard(COPCGroup* group) noexcept { delete group; }

  // --- The owner's list. -----------------------------------------------------
  // The owner has appended the group under `serverHandle`; the list holds it.
  void OnListed(DWORD serverHandle) noexcept ORV_REQUIRES(orv::Library().lock);
  // The owner's list has let go of the group: the list's hold goes, which
  // may free the group.
  void OnUnlisted() noexcept ORV_REQUIRES(orv::Library().lock);
  // Destroys the group's items and requests (handed back, to be destroyed
  // once the lock is released) and refuses every later client call.
  orv::RetiredContents Retire() noexcept ORV_REQUIRES(orv::Library().lock);
  bool listed() const ORV_REQUIRES(orv::Library().lock) { return listed_; }
  bool retired() const ORV_REQUIRES(orv::Library().lock) { return retired_; }

  // --- State. ------------------------------------------------------------------
  orv::GroupOwner& owner() const { return owner_; }  // fixed at construction
  orv::GroupState& state() ORV_REQUIRES(orv::Library().lock) { return state_; }
  const orv::GroupState& state() const ORV_REQUIRES(orv::Library().lock) { return state_; }
  FLOAT percentDeadband() const ORV_REQUIRES(orv::Library().lock) { return state_.percentDeadband; }
  DWORD serverHandle() const ORV_REQUIRES(orv::Library().lock) { return serverHandle_; }
  // Time counted by the scan since the group last sent, in ms.
  DWORD elapsed() const ORV_REQUIRES(orv::Library().lock) { return elapsed_; }
  void setElapsed(DWORD elapsed) ORV_REQUIRES(orv::Library().lock) { elapsed_ = elapsed; }
  // Time counted by the scan since the group's last OnDataChange, in ms
  // (the keep-alive's clock).
  DWORD sinceDataChange() const ORV_REQUIRES(orv::Library().lock) { return sinceDataChange_; }
  void setSinceDataChange(DWORD since) ORV_REQUIRES(orv::Library().lock) { sinceDataChange_ = since; }
  orv::ItemTable& items() ORV_REQUIRES(orv::Library().lock) { return items_; }
  const orv::ItemTable& items() const ORV_REQUIRES(orv::Library().lock) { return items_; }
  orv::RequestList& requests() ORV_REQUIRES(orv::Library().lock) { return requests_; }
  // The next request ID: 1, 2, 3, ..., never 0 (after 0xFFFFFFFF comes 1).
  DWORD NextRequestId() ORV_REQUIRES(orv::Library().lock);

  // --- The data callback; no lock needed. ---------------------------------
  // The point for IOPCDataCallback, or null until a client asked for the
  // group's connection-point container.
  orv::ConnectionPoint* dataCallbackPoint() const;
  // The advised IOPCDataCallback with a reference for the caller, or null.
  orv::ComPtr<IOPCDataCallback> AcquireDataCallback() const;
  bool HasDataCallback() const;
  // True when the data callback or a sink of the data object is one that a
  // thread other than `thread` calls (com/sink_holder.h).
  bool HasSinkNotConfinedTo(DWORD thread) const;

  // --- The DA 1.0 data object; no lock needed. ------------------------------
  // Null until a client asked the group for IDataObject.
  CIOPCDataObject* dataObject() const { return dataObject_.existing(); }

  // Adds an item: it gets its server handle, joins the end of the list and,
  // when it follows a tag, that tag's observers, and counts on the tag's
  // itemRefCount. Throws std::bad_alloc with the group and the tag as they
  // were (the item is then destroyed).
  COPCItem& AddItem(std::unique_ptr<COPCItem> item) ORV_REQUIRES(orv::Library().lock);
  // Copies every item of `source`, in list order, into this group with
  // AddItem (CloneGroup). Throws std::bad_alloc with no item added.
  void CopyItemsFrom(const COPCGroup& source) ORV_REQUIRES(orv::Library().lock);
  // Takes back what adding did to the tags, for a group that is discarded
  // before anybody saw it: every item leaves its tag's observers and count.
  void UncountItems() noexcept ORV_REQUIRES(orv::Library().lock);

 private:
  friend class orv::OwnerObject<COPCGroup>;
  // Only through ReleaseHold and Discard. Detaches the items from their
  // tags and gives back the server handle under the lock; the items are
  // destroyed after it is released.
  ~COPCGroup();
  // The client references hold the group as one hold, and the group holds
  // its owner while they exist.
  void OnFirstReference() noexcept;
  void OnLastRelease() noexcept;  // may free the group

  orv::GroupOwner& owner_;
  orv::GroupState state_ ORV_GUARDED_BY(orv::Library().lock);
  DWORD serverHandle_ ORV_GUARDED_BY(orv::Library().lock) = 0;
  DWORD elapsed_ ORV_GUARDED_BY(orv::Library().lock) = 0;
  DWORD sinceDataChange_ ORV_GUARDED_BY(orv::Library().lock) = 0;
  bool listed_ ORV_GUARDED_BY(orv::Library().lock) = false;
  bool retired_ ORV_GUARDED_BY(orv::Library().lock) = false;
  orv::ItemTable items_ ORV_GUARDED_BY(orv::Library().lock);
  orv::RequestList requests_ ORV_GUARDED_BY(orv::Library().lock);
  // One table entry per interface object.
  orv::InterfaceSlot<CIOPCGroupStateMgt2> stateMgt_;
  orv::InterfaceSlot<CIOPCItemMgt> itemMgt_;
  orv::InterfaceSlot<CIOPCSyncIO2> syncIO_;
  orv::InterfaceSlot<CIOPCAsyncIO3> asyncIO2_;
  orv::InterfaceSlot<CIOPCGroupConnectionContainer> connections_;
  orv::InterfaceSlot<CIOPCDataObject> dataObject_;
  orv::InterfaceSlot<CIOPCAsyncIO> asyncIO_;
  orv::InterfaceSlot<CIOPCItemDeadbandMgt> itemDeadbandMgt_;
  orv::InterfaceSlot<CIOPCItemSamplingMgt> itemSamplingMgt_;
  DWORD requestIdCounter_ ORV_GUARDED_BY(orv::Library().lock) = 0;
};

namespace orv {

// Makes a group of `owner` with `state` (and, when `itemsFrom` is given, a
// copy of that group's items), answers QueryInterface(riid, ppUnk) on it and
// appends it to the owner's list; *serverHandle receives its handle. On
// failure nothing remains (the QueryInterface result, or E_OUTOFMEMORY).
// The caller has checked the name.
HRESULT CreateListedGroup(GroupOwner& owner, GroupState state, const COPCGroup* itemsFrom, REFIID riid,
                          void** ppUnk, DWORD* serverHandle) ORV_REQUIRES(Library().lock);

}  // namespace orv
