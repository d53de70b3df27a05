#include "server/server_object.h"

#include <algorithm>
#include <new>

#include "com/com_object.h"
#include "core/library_state.h"
#include "events/event_server.h"
#include "server/server_lifetime.h"

namespace {

FILETIME SystemTimeNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now;
}

// Group server handles come from one library-wide sequence, so a handle is
// not reused soon after its group went; a value in use by another group of
// the same server (after the sequence wraps) is skipped.
DWORD NextGroupHandleCandidate() {
  static std::atomic<DWORD> next{0};
  DWORD handle = 0;
  while (handle == 0) handle = next.fetch_add(1, std::memory_order_relaxed) + 1;
  return handle;
}

}  // namespace

COPCServer::COPCServer() : createTime_(SystemTimeNow()) {}

COPCServer::~COPCServer() {
  // No group or event subscription exists yet: the lists stay empty.
  groups_.clear();
  subscriptions_.clear();
}

STDMETHODIMP COPCServer::QueryInterface(REFIID riid, void** ppv) {
  static const orv::InterfaceEntry<COPCServer> kInterfaces[] = {
      {&IID_IUnknown, orv::SelfAs<COPCServer, IUnknown>},
      {&IID_IOPCEventServer, orv::MadeOnRequest<COPCServer, CIOPCEventServer, &COPCServer::eventServer_>},
  };
  return orv::QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
}

STDMETHODIMP_(ULONG) COPCServer::AddRef() {
  return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

STDMETHODIMP_(ULONG) COPCServer::Release() {
  const ULONG remaining = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) orv::ReleaseServerObject(this);
  return remaining;
}

void COPCServer::ReleaseHold() {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  orv::LibraryState& state = orv::Library();
  delete this;
  // Last: from here on nothing of the object or its worker remains to run
  // (a worker that destroys its own object only returns afterwards).
  state.liveServerCount.fetch_sub(1);
}

COPCGroup* COPCServer::GroupAt(size_t index) const {
  return index < groups_.size() ? groups_[index].group : nullptr;
}

DWORD COPCServer::AttachGroup(COPCGroup* group) noexcept {
  DWORD handle = NextGroupHandleCandidate();
  while (GroupIndexOf(handle) != groups_.size()) handle = NextGroupHandleCandidate();
  try {
    groups_.push_back(GroupEntry{group, handle});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return handle;
}

bool COPCServer::DetachGroupAt(size_t index) {
  if (index >= groups_.size()) return false;
  groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

size_t COPCServer::GroupIndexOf(DWORD serverHandle) const {
  auto found = std::find_if(groups_.begin(), groups_.end(),
                            [serverHandle](const GroupEntry& e) { return e.serverHandle == serverHandle; });
  return static_cast<size_t>(found - groups_.begin());
}

bool COPCServer::AddSubscription(COPCEventSubscription* subscription) noexcept {
  try {
    subscriptions_.push_back(subscription);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void COPCServer::CompleteGroupRequests() {}

void COPCServer::ScanGroups(bool) {
  groupPasses_.fetch_add(1, std::memory_order_relaxed);
}
