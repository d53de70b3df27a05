// The DA server side (src/server/): one server object per client connection,
// the class factory that makes them, each object's worker thread, and the
// walks over the library's list of server objects. It uses the library state
// (core/library_state.h), the group code, the tag database and the platform
// layer.
//
// This header: the server object. It implements IUnknown itself; the
// interface objects of the server-level OPC interfaces join its interface
// table as they are built. It is its groups' owner (groups/group_owner.h).
//
// Lifetime (com/owner_object.h). Two counts keep a server object alive:
//   - the client's references. The last Release takes the object out of the
//     library's list and stops it (ReleaseServerObject);
//   - internal holds, taken by the code that uses the object with the global
//     lock released: its worker thread holds one for as long as it runs, and a
//     walk over the server list holds each object it visits. The object is
//     destroyed when the last hold goes, and only then does liveServerCount
//     fall. So a walk never reaches a freed object, and the object is freed
//     exactly once, by whoever lets go of it last.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/owner_object.h"
#include "core/connections.h"
#include "core/held_objects.h"
#include "groups/group_owner.h"
#include "orvane/platform.h"
#include "platform/sync.h"
#include "server/group_names.h"
#include "server/shutdown_connection.h"

class COPCGroup;
class CIOPCServer;
class CIOPCCommon;
class CIOPCBrowseServerAddressSpace;
class CIOPCBrowse;
class CIOPCItemIO;
class CIOPCItemProperties;
class CIOPCEventServer;

class COPCServer final : public orv::OwnerObject<COPCServer>,
                         public orv::ClientConnection,
                         public orv::GroupOwner {
 public:
  COPCServer();
  COPCServer(const COPCServer&) = delete;
  COPCServer& operator=(const COPCServer&) = delete;

  // IUnknown. QueryInterface answers IUnknown with the object itself and
  // IOPCServer, IOPCCommon, IOPCBrowseServerAddressSpace, IOPCItemProperties,
  // IOPCBrowse, IOPCItemIO, IConnectionPointContainer and IOPCEventServer
  // with their interface objects, made on the first request (E_NOINTERFACE
  // when one cannot be made); every other IID is E_NOINTERFACE. AddRef and Release count the client's
  // references (OwnerObject).
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;

  // --- Groups. -----------------------------------------------------------------
  size_t GroupCount() const ORV_REQUIRES(orv::Library().lock) { return groups_.size(); }
  // The group at `index`, or null at or past the end.
  COPCGroup* GroupAt(size_t index) const ORV_REQUIRES(orv::Library().lock);
  // Appends the group and returns its server handle: never 0, unique among
  // the live groups of the library, and never a handle an earlier group had.
  // 0 when no memory was left (nothing is appended then).
  DWORD AttachGroup(COPCGroup* group) noexcept ORV_REQUIRES(orv::Library().lock) override;
  // True when a group in the list has exactly this name (letter case counts).
  // Constant time on average, as are the two below.
  bool IsGroupNameInUse(orv::WStringView name) const ORV_REQUIRES(orv::Library().lock) override;
  // The listed group with exactly this name, or null.
  COPCGroup* GroupNamed(orv::WStringView name) const ORV_REQUIRES(orv::Library().lock) {
    return groupNames_.find(name);
  }
  // The first "Group n" that no listed group carries (see group_names.h).
  orv::WString DefaultGroupName() ORV_REQUIRES(orv::Library().lock) { return groupNames_.defaultName(); }
  void RenameGroup(COPCGroup& group, orv::WString name) ORV_REQUIRES(orv::Library().lock) override;
  // Removes the entry at `index` (the group itself is not destroyed); false
  // at or past the end.
  bool DetachGroupAt(size_t index) ORV_REQUIRES(orv::Library().lock);
  // The position of the group with this server handle, or GroupCount().
  size_t GroupIndexOf(DWORD serverHandle) const ORV_REQUIRES(orv::Library().lock);

  // --- GroupOwner: a referenced group holds the server object. -------------
  void AddOwnerRef() noexcept override { AddRef(); }
  void ReleaseOwnerRef() noexcept override { Release(); }

  // --- ClientConnection: server-level passes, called without the lock. -----
  // Marks the shutdown request for the worker (see
  // ClientConnection::RequestShutdown).
  void RequestShutdown() noexcept override { shutdownRequested_.store(true); }
  bool shutdownRequested() const noexcept { return shutdownRequested_.load(); }
  // On the worker: sends the request marked since the last one was taken, if
  // any, to the client's shutdown connection, if it has one (an IOPCShutdown
  // sink advised on the connection-point container). Returns when the
  // client has answered.
  void SendRequestedShutdown();
  // Every group, in list order, completes its pending requests.
  void CompleteGroupRequests() override;
  // A data callback into the client failed with a disconnection: the client
  // is gone. The pass that noted it (or the next) releases the connection.
  void NoteClientCall(bool reached) noexcept override;
  // Probes the client's liveness (core/client_results.h) through its sinks
  // until one answers: the shutdown sink, then each group's data callback
  // and DA 1.0 advise sinks. A sink found gone releases the connection, as a
  // failed callback does. Nothing when the client holds no sink.
  void ProbeClient();
  // ProbeClient when, at `now` (GetTickCount64), kLivenessProbePeriodMs have passed since the last
  // probe (or the connection's start); one caller at a time probes.
  void ProbeClientIfDue(ULONGLONG now);
  // Releases the connection as a gone client's when the host's idle limit
  // (SetIdleShutdown) has passed at `now` (GetTickCount64) with no client
  // showing itself (core/client_activity.h).
  void ReleaseIfIdle(ULONGLONG now);
  // True once a call or a probe found the client gone.
  bool clientFoundGone() const noexcept { return clientGone_.load(std::memory_order_acquire); }
  // Every group, in list order, runs its timed scan (every active group at
  // once when `force`) and sends its data change.
  // Both passes take the groups listed at their start, each with a hold,
  // and work on them with the lock released between groups, so clients may
  // add and remove groups meanwhile: a group removed during the pass is
  // skipped, and none is freed under it.
  //
  // Which groups a pass serves depends on its thread. While the apartment
  // tick runs (the apartment model), a group with a sink that is not
  // confined to the tick's thread (a client in another process or
  // apartment, com/sink_holder.h) is served by every thread but that one
  // (the worker, in practice), and every other group only on the tick's
  // thread: the host's thread calls no client but those of its own
  // apartment, and waits for none elsewhere. Otherwise every pass serves
  // every group.
  void ScanGroups(bool force) override;
  void RequestRefresh() noexcept override;
  // Whether a refresh waits for the worker (it is woken for it).
  bool workerRefreshRequested() const noexcept { return refreshForWorker_.load(); }
  // Ends the passes' work for good (see ClientConnection::StopServing); the
  // worker goes on waking, so that the client's last Release still frees
  // the object.
  void StopServing() noexcept override { served_.store(false); }
  bool PassRunning() const noexcept override { return passesRunning_.load() != 0; }
  bool serving() const noexcept override { return served_.load(); }

  // --- Lifetime (see the top of this header). -------------------------------
  // Set from construction until the last client reference is released.
  bool running() const override { return running_.load(std::memory_order_acquire) != 0; }
  // Cleared once, by ReleaseServerObject, with the global lock held.
  void stopRunning() { running_.store(0, std::memory_order_release); }
  // The connection's holds are the object's own (OwnerObject); the last
  // one destroys the object and lowers liveServerCount.
  void AddHold() noexcept override { OwnerObject::AddHold(); }
  void ReleaseHold() noexcept override { OwnerObject::ReleaseHold(); }
  // The worker thread's handle; its thread is started by CreateServerObject.
  orv::Thread& workerThread() { return workerThread_; }

  // Counters, read by tests and benchmarks: worker cycles run, and group
  // passes run on any thread (the worker's, a refresh or the host's tick).
  uint64_t workerCycles() const { return workerCycles_.load(std::memory_order_relaxed); }
  uint64_t groupPasses() const { return groupPasses_.load(std::memory_order_relaxed); }
  // The group passes run on the apartment tick's thread.
  uint64_t hostPasses() const { return hostPasses_.load(std::memory_order_relaxed); }
  void noteWorkerCycle() { workerCycles_.fetch_add(1, std::memory_order_relaxed); }

  const FILETIME& createTime() const { return createTime_; }
  // The name the client gave itself (SetClientName).
  const std::basic_string<WCHAR>& clientName() const ORV_REQUIRES(orv::Library().lock) { return clientName_; }
  void setClientName(std::basic_string<WCHAR> name) ORV_REQUIRES(orv::Library().lock) {
    clientName_ = std::move(name);
  }

 private:
  struct GroupEntry {
    COPCGroup* group;
    DWORD serverHandle;
  };

  friend class orv::OwnerObject<COPCServer>;
  // Destroyed only through ReleaseHold: groups first, then the interface
  // objects, then the lists and the client name. No
  // client references a group then (each referenced group holds the server
  // object), so every group is freed with it.
  ~COPCServer();
  // The client's last Release: ReleaseServerObject.
  void OnLastRelease() noexcept;
  // The last hold: the object goes, then liveServerCount falls.
  static void FreeAtLastHold(COPCServer* server) noexcept;
  // The groups listed now that a pass on the calling thread serves (see
  // ScanGroups), or every one when `all`, each with a hold, let go of when
  // the list goes. Takes the lock.
  orv::HeldObjects<COPCGroup> HoldGroups(bool all = false) const;
  // A client found gone is released (ReleaseGoneClient) by the pass that
  // runs in the apartment of the connection's objects.
  void ReleaseIfClientGone();
  // Takes the refresh request of the calling thread's kind (the apartment
  // tick's, or any other thread's): true when one was made.
  bool TakeRefreshRequest() noexcept;

  const FILETIME createTime_;  // system time (UTC) at construction
  std::basic_string<WCHAR> clientName_ ORV_GUARDED_BY(orv::Library().lock);
  std::atomic<LONG> running_{1};
  orv::Thread workerThread_;
  std::vector<GroupEntry> groups_ ORV_GUARDED_BY(orv::Library().lock);
  orv::GroupNameIndex groupNames_ ORV_GUARDED_BY(orv::Library().lock);  // the names of the groups in groups_
  // Interface objects, made on the first request and kept until the object
  // goes; one table entry each.
  orv::InterfaceSlot<CIOPCServer> opcServer_;
  orv::InterfaceSlot<CIOPCCommon> opcCommon_;
  orv::InterfaceSlot<CIOPCBrowseServerAddressSpace> browse_;
  orv::InterfaceSlot<CIOPCItemProperties> itemProperties_;
  orv::InterfaceSlot<CIOPCBrowse> elementBrowse_;
  orv::InterfaceSlot<CIOPCItemIO> itemIO_;
  orv::InterfaceSlot<CIOPCSvrConnectionContainer> connectionContainer_;
  orv::InterfaceSlot<CIOPCEventServer> eventServer_;

  // A client found gone: COM is told to drop the references it held on the
  // connection (the server object, its groups and subscriptions), which
  // releases the connection as the client's own last Release would. Once.
  void ReleaseGoneClient(const orv::HeldObjects<COPCGroup>& groups) noexcept;
  std::atomic<bool> clientGone_{false};
  std::atomic<ULONGLONG> lastProbe_;  // GetTickCount64 of the last probe
  std::atomic<bool> goneClientReleased_{false};

  // A pass counts itself in before it reads served_, and StopServing clears
  // served_ before it reads the count (both sequentially consistent): a
  // pass either sees the stop or is seen at work.
  std::atomic<bool> served_{true};
  std::atomic<int> passesRunning_{0};
  // Counts a pass in for its scope; false when the connection is no longer served.
  class PassScope;

  // RequestRefresh, one flag for the apartment tick and one for the others.
  std::atomic<bool> refreshForHost_{false};
  std::atomic<bool> refreshForWorker_{false};
  // Set by RequestShutdown, taken by the worker before it calls the client,
  // so a request made during that call is sent again after it.
  std::atomic<bool> shutdownRequested_{false};

  std::atomic<uint64_t> workerCycles_{0};
  std::atomic<uint64_t> groupPasses_{0};
  std::atomic<uint64_t> hostPasses_{0};
};
