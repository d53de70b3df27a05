// One client's browsing of the address space: its browse position and the
// operations of the browse interface, answered with the results that the
// interface object (CIOPCBrowseServerAddressSpace) hands on. Each server object has one
// session, so each client moves its own position.
//
// Every operation takes the global lock while it reads the tree and the
// position, and releases it before it returns; results are copies, so a
// client iterates a listing without the lock.
#pragma once

#include "core/library_state.h"
#include "server/browse_position.h"

namespace orv {

class BrowseSession {
 public:
  explicit BrowseSession(LibraryState& state) : state_(state) {}
  BrowseSession(const BrowseSession&) = delete;
  BrowseSession& operator=(const BrowseSession&) = delete;

  // True when at least one child of the root has children (hierarchical
  // name space), false for a flat one.
  bool isHierarchical() const;

  // S_OK, or E_FAIL with the position unchanged: UP at the root; DOWN and
  // TO in a flat name space; DOWN to a child that is not there (or from a
  // position that no longer leads anywhere), TO a path that names nothing;
  // an unknown direction. UP away from the root always moves one level up
  // the path, whatever the host has removed meanwhile. A null text is the
  // empty one.
  HRESULT changePosition(DWORD direction, const WCHAR* text);

  // A new enumerator, with one reference for the caller, of the names that
  // the listing of `kind` below the position gives with the filters; empty
  // for an unknown kind or a position that leads nowhere. In a flat name
  // space the position returns to the root and the listing is flat,
  // whatever the kind. E_INVALIDARG for a null `result`, E_OUTOFMEMORY.
  HRESULT browseItemIds(DWORD kind, const WCHAR* filter, VARTYPE dataType, DWORD accessRights,
                        IEnumString** result);

  // The full item ID of `name` below the position, in task memory: the
  // position itself for an empty or null name (without any lookup);
  // OPC_E_INVALIDITEMID when the ID names no node; E_INVALIDARG for a null
  // `result`, E_OUTOFMEMORY.
  HRESULT getItemId(const WCHAR* name, WCHAR** result);

  // Emptied when the server object goes.
  void clear();

 private:
  LibraryState& state_;
  BrowsePosition position_ ORV_GUARDED_BY(state_.lock);
};

}  // namespace orv
