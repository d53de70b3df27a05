// What a group needs of the server object that owns it, and all it knows of
// it: the group code never includes the server code. The server object
// implements this interface.
#pragma once

#include "core/library_state.h"
#include "tagdb/tag_names.h"

class COPCGroup;

namespace orv {

class GroupOwner {
 public:
  // True when a group in the owner's list has exactly this name (letter case
  // counts). May throw std::bad_alloc.
  virtual bool IsGroupNameInUse(WStringView name) const ORV_REQUIRES(Library().lock) = 0;
  // Appends the group, under its name, to the owner's list and returns its
  // server handle: never 0, unique among the live groups of the library. 0
  // when no memory was left; nothing is appended then.
  virtual DWORD AttachGroup(COPCGroup* group) noexcept ORV_REQUIRES(Library().lock) = 0;
  // Gives a listed group the name `name`, which the caller found not in use
  // in the list. Throws std::bad_alloc with nothing changed.
  virtual void RenameGroup(COPCGroup& group, WString name) ORV_REQUIRES(Library().lock) = 0;
  // One reference on the owner's COM count. A group holds one while any
  // client references it, so the owner (and this interface) outlives every
  // group a client can still call.
  virtual void AddOwnerRef() noexcept = 0;
  virtual void ReleaseOwnerRef() noexcept = 0;
  // The outcome of one call into the client's data callback: `reached` is
  // false when it failed with a disconnection result. Called without the
  // global lock, from the thread that made the call; by default ignored.
  virtual void NoteClientCall(bool reached) noexcept { (void)reached; }
  // False once the owner's connection is no longer served (its client
  // outlived UninitOrvane): the group then accepts no asynchronous request.
  virtual bool serving() const noexcept { return true; }

 protected:
  ~GroupOwner() = default;
};

}  // namespace orv
