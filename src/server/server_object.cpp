#include "server/server_object.h"

#include <algorithm>
#include <new>

#include "com/com_object.h"
#include "core/client_activity.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "events/event_server.h"
#include "events/event_service.h"
#include "events/event_subscription.h"
#include "groups/data_object.h"
#include "groups/group_handles.h"
#include "groups/group_scan.h"
#include "platform/any_thread_interface.h"
#include "server/browse_object.h"
#include "server/common_interface.h"
#include "server/element_browse_object.h"
#include "server/item_io_object.h"
#include "server/item_properties_object.h"
#include "server/server_interface.h"
#include "server/server_lifetime.h"

namespace {

FILETIME SystemTimeNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now;
}

// See COPCServer::ScanGroups. Under the global lock, which keeps the group
// listed (the sinks are read under their own mutexes).
bool ServedOnThisThread(const COPCGroup& group, DWORD tickThread) ORV_REQUIRES(orv::Library().lock) {
  orv::AssertGlobalLockHeld();
  if (tickThread == 0) return true;
  const bool servedApart = group.HasSinkNotConfinedTo(tickThread);
  return (GetCurrentThreadId() == tickThread) != servedApart;
}

}  // namespace

COPCServer::COPCServer() : createTime_(SystemTimeNow()), lastProbe_(GetTickCount64()) {}

COPCServer::~COPCServer() {
  // Each group is retired and let go by the list; what it held is destroyed
  // once the lock is released, and so is the group itself (its hold here
  // goes at the end of this body): freeing it releases the client's sinks
  // it still holds.
  orv::HeldObjects<COPCGroup> freedPastLock;
  {
    std::vector<orv::RetiredContents> leftovers;
    orv::LockGuard guard(orv::Library().lock);
    try {
      leftovers.reserve(groups_.size());
      freedPastLock.reserve(groups_.size());
    } catch (const std::bad_alloc&) {
      // Destroyed under the lock instead.
    }
    for (const GroupEntry& entry : groups_) {
      orv::RetiredContents contents = entry.group->Retire();
      if (leftovers.size() < leftovers.capacity()) leftovers.push_back(std::move(contents));
      if (freedPastLock.size() < freedPastLock.capacity()) freedPastLock.add(*entry.group);
      entry.group->OnUnlisted();
    }
    groups_.clear();
    groupNames_.clear();
  }
  // Event subscriptions are not listed here: each holds a reference on its
  // server object, so none is left when the object ends.
}

STDMETHODIMP COPCServer::QueryInterface(REFIID riid, void** ppv) {
  return orv::TracedQueryInterface("server", riid, [&]() -> HRESULT {
    static const orv::InterfaceEntry<COPCServer> kInterfaces[] = {
        {&IID_IUnknown, orv::SelfAs<COPCServer, IUnknown>},
        {&IID_IOPCServer, orv::MadeOnRequest<COPCServer, CIOPCServer, &COPCServer::opcServer_>},
        {&IID_IOPCCommon, orv::MadeOnRequest<COPCServer, CIOPCCommon, &COPCServer::opcCommon_>},
        {&IID_IOPCBrowseServerAddressSpace,
         orv::MadeOnRequest<COPCServer, CIOPCBrowseServerAddressSpace, &COPCServer::browse_>},
        {&IID_IOPCItemProperties,
         orv::MadeOnRequest<COPCServer, CIOPCItemProperties, &COPCServer::itemProperties_>},
        {&IID_IOPCBrowse, orv::MadeOnRequest<COPCServer, CIOPCBrowse, &COPCServer::elementBrowse_>},
        {&IID_IOPCItemIO, orv::MadeOnRequest<COPCServer, CIOPCItemIO, &COPCServer::itemIO_>},
        {&IID_IConnectionPointContainer,
         orv::MadeOnRequest<COPCServer, CIOPCSvrConnectionContainer, &COPCServer::connectionContainer_>},
        {&IID_IOPCEventServer, orv::MadeOnRequest<COPCServer, CIOPCEventServer, &COPCServer::eventServer_>},
    };
    return orv::QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
  });
}

void COPCServer::OnLastRelease() noexcept {
  orv::ReleaseServerObject(this);
}

void COPCServer::FreeAtLastHold(COPCServer* server) noexcept {
  orv::LibraryState& state = orv::Library();
  delete server;
  // Last: from here on nothing of the object or its worker remains to run
  // (a worker that destroys its own object only returns afterwards).
  state.liveServerCount.fetch_sub(1);
}

COPCGroup* COPCServer::GroupAt(size_t index) const {
  orv::AssertGlobalLockHeld();
  return index < groups_.size() ? groups_[index].group : nullptr;
}

DWORD COPCServer::AttachGroup(COPCGroup* group) noexcept {
  orv::AssertGlobalLockHeld();
  DWORD handle = 0;
  bool named = false;
  try {
    handle = orv::IssueGroupHandle();
    if (handle == 0) return 0;
    groupNames_.add(group->state().name, group);
    named = true;
    groups_.push_back(GroupEntry{group, handle});
  } catch (const std::bad_alloc&) {
    if (named) groupNames_.remove(group->state().name, group);
    if (handle != 0) orv::RetireGroupHandle(handle);
    return 0;
  }
  return handle;
}

bool COPCServer::IsGroupNameInUse(orv::WStringView name) const {
  orv::AssertGlobalLockHeld();
  return groupNames_.find(name) != nullptr;
}

void COPCServer::RenameGroup(COPCGroup& group, orv::WString name) {
  orv::AssertGlobalLockHeld();
  groupNames_.add(name, &group);
  groupNames_.remove(group.state().name, &group);
  group.state().name = std::move(name);
}

bool COPCServer::DetachGroupAt(size_t index) {
  orv::AssertGlobalLockHeld();
  if (index >= groups_.size()) return false;
  COPCGroup* group = groups_[index].group;
  groupNames_.remove(group->state().name, group);
  groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

size_t COPCServer::GroupIndexOf(DWORD serverHandle) const {
  orv::AssertGlobalLockHeld();
  auto found = std::find_if(groups_.begin(), groups_.end(),
                            [serverHandle](const GroupEntry& e) { return e.serverHandle == serverHandle; });
  return static_cast<size_t>(found - groups_.begin());
}

void COPCServer::SendRequestedShutdown() {
  if (!shutdownRequested_.exchange(false)) return;
  if (CIOPCSvrConnectionContainer* container = connectionContainer_.existing()) {
    orv::SendShutdownRequestTo(*container);
  }
}

orv::HeldObjects<COPCGroup> COPCServer::HoldGroups(bool all) const {
  orv::HeldObjects<COPCGroup> held;
  const DWORD tickThread = orv::Library().apartmentTickThread.load();
  orv::LockGuard guard(orv::Library().lock);
  held.reserve(groups_.size());
  for (const GroupEntry& entry : groups_) {
    if (!all && !ServedOnThisThread(*entry.group, tickThread)) continue;
    held.add(*entry.group);
  }
  return held;
}

class COPCServer::PassScope {
 public:
  explicit PassScope(COPCServer& server) : server_(server) { server_.passesRunning_.fetch_add(1); }
  ~PassScope() { server_.passesRunning_.fetch_sub(1); }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;
  bool served() const { return server_.served_.load(); }

 private:
  COPCServer& server_;
};

void COPCServer::CompleteGroupRequests() {
  PassScope pass(*this);
  if (!pass.served()) return;
  const orv::HeldObjects<COPCGroup> held = HoldGroups();
  for (COPCGroup* group : held.objects()) orv::CompleteRequests(*group);
  ReleaseIfClientGone();
}

void COPCServer::ScanGroups(bool force) {
  // Taken before anything else, also by a pass that finds the connection no
  // longer served: a refresh request left standing would end every wait of
  // the worker at once.
  if (TakeRefreshRequest()) force = true;
  PassScope pass(*this);
  if (!pass.served()) return;
  groupPasses_.fetch_add(1, std::memory_order_relaxed);
  if (GetCurrentThreadId() == orv::Library().apartmentTickThread.load())
    hostPasses_.fetch_add(1, std::memory_order_relaxed);
  const orv::HeldObjects<COPCGroup> held = HoldGroups();
  const DWORD serverRate = orv::Library().serverRate.load();
  orv::ScanGroups(held.objects(), force, serverRate);
  ReleaseIfClientGone();
  const ULONGLONG now = GetTickCount64();
  ProbeClientIfDue(now);
  ReleaseIfIdle(now);
}

void COPCServer::ReleaseIfClientGone() {
  if (!clientGone_.load(std::memory_order_acquire) || goneClientReleased_.load()) return;
  // COM drops a client's references to an object only in the object's
  // apartment: in the apartment model that is the host's, where every
  // object of the connection was marshalled, and the host's tick does it.
  const DWORD tickThread = orv::Library().apartmentTickThread.load();
  if (tickThread != 0 && tickThread != GetCurrentThreadId()) return;
  ReleaseGoneClient(HoldGroups(true));
}

void COPCServer::RequestRefresh() noexcept {
  refreshForHost_.store(true);
  refreshForWorker_.store(true);
}

bool COPCServer::TakeRefreshRequest() noexcept {
  const bool onTickThread = GetCurrentThreadId() == orv::Library().apartmentTickThread.load();
  return (onTickThread ? refreshForHost_ : refreshForWorker_).exchange(false);
}

namespace {

orv::ProbeAnswer ProbeGroupSinks(COPCGroup& group) {
  if (orv::ConnectionPoint* point = group.dataCallbackPoint()) {
    const orv::ProbeAnswer answer = point->ProbeClient();
    if (answer != orv::ProbeAnswer::kNoSink) return answer;
  }
  if (CIOPCDataObject* dataObject = group.dataObject()) return dataObject->ProbeClient();
  return orv::ProbeAnswer::kNoSink;
}

}  // namespace

void COPCServer::ProbeClient() {
  PassScope pass(*this);
  if (!pass.served() || clientGone_.load(std::memory_order_acquire)) return;
  const orv::HeldObjects<COPCGroup> held = HoldGroups(true);
  // One sink that answers says the client's process is there: the rest
  // are not asked.
  orv::ProbeAnswer answer = orv::ProbeAnswer::kNoSink;
  if (CIOPCSvrConnectionContainer* container = connectionContainer_.existing())
    answer = container->point().ProbeClient();
  for (size_t i = 0; answer == orv::ProbeAnswer::kNoSink && i < held.size(); ++i)
    answer = ProbeGroupSinks(*held.objects()[i]);
  if (answer != orv::ProbeAnswer::kGone) return;
  NoteClientCall(false);
  ReleaseIfClientGone();
}

void COPCServer::ReleaseIfIdle(ULONGLONG now) {
  if (!orv::ClientActivityRecord().idleAt(now)) return;
  PassScope pass(*this);
  if (!pass.served()) return;
  NoteClientCall(false);
  ReleaseIfClientGone();
}

void COPCServer::ProbeClientIfDue(ULONGLONG now) {
  ULONGLONG last = lastProbe_.load();
  if (now - last < orv::kLivenessProbePeriodMs) return;
  if (!lastProbe_.compare_exchange_strong(last, now)) return;  // another thread probes
  ProbeClient();
}

void COPCServer::NoteClientCall(bool reached) noexcept {
  if (!reached) clientGone_.store(true, std::memory_order_release);
}

void COPCServer::ReleaseGoneClient(const orv::HeldObjects<COPCGroup>& groups) noexcept {
  if (goneClientReleased_.exchange(true)) return;
  // The calls below reach COM; the scanning thread is in an apartment (the
  // worker is a member of the multithreaded one for its whole life). The
  // pass holds this object and its groups, so none of them is freed
  // meanwhile.
  orv::HeldObjects<COPCEventSubscription> subscriptions;
  try {
    subscriptions = orv::Events().delivery.heldSubscriptionsOf(this);
  } catch (const std::bad_alloc&) {
    // Without the list the subscriptions stay; groups and the object go.
  }
  subscriptions.VisitEachAndRelease(
      [](COPCEventSubscription& subscription) { subscription.DisconnectRemoteClients(); });
  // Connection points and their containers are objects of their own to COM.
  for (COPCGroup* group : groups.objects()) {
    if (orv::ConnectionPoint* point = group->dataCallbackPoint()) point->DisconnectRemoteClients();
    orv::DisconnectRemoteClients(group);
  }
  if (CIOPCSvrConnectionContainer* container = connectionContainer_.existing())
    container->point().DisconnectRemoteClients();
  // Last: its release runs the disconnect callback with the new count.
  orv::DisconnectRemoteClients(this);
}
