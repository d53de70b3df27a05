// The library state, the one object that holds everything library-wide. It
// is constructed when the library is loaded, before the host calls anything,
// so the address space is usable from the first exported call, and destroyed
// when the library is unloaded.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/orvane.h"
#include "platform/sync.h"
#include "tagdb/address_space.h"

// The class object InitOrvane registers (defined by the server code).
class OPCClassFactory;
class COPCEventNotification;

namespace orv {

class ClientConnection;
class LevelAlarms;

enum class ThreadingModel { kApartment, kFree };

// The host's callbacks. A callback is enabled when its pointer is not null:
// every Enable function sets its flag, and registering null is the only way
// to disable one. Each is a single value, stored and read without the lock.
struct HostCallbacks {
  std::atomic<OrvaneWriteNotify> write{nullptr};
  std::atomic<OrvaneWriteResultNotify> writeResult{nullptr};  // asked before a written value is stored
  std::atomic<bool> convertWrittenValues{true};
  // Clients may write quality and timestamp with a value
  // (EnableWriteQualityAndTimestamp); off by default.
  std::atomic<bool> writeQualityAndTimestamp{false};
  std::atomic<OrvaneUnknownItemNotify> unknownItem{nullptr};
  std::atomic<OrvaneItemRemovalNotify> itemRemoval{nullptr};
  std::atomic<OrvaneDisconnectNotify> disconnect{nullptr};
  std::atomic<OrvaneEventMsgNotify> eventMessage{nullptr};  // stored, never called

  void clear();
};

// The update batch: open from StartUpdateTags to EndUpdateTags, during which
// the opening thread holds the global lock once.
struct UpdateBatch {
  bool open = false;
  std::thread::id owner;  // the thread that opened the batch
  // The tags updated in the batch, in update order; a tag updated twice is
  // listed twice. Each entry keeps the record and its handle: EndUpdateTags
  // offers the records directly unless a tag was removed during the batch
  // (the address space's removal count moved since StartUpdateTags), and
  // then it goes by the handles instead, so a removed tag is skipped rather
  // than reached after it was freed.
  // `followed`: the tag had items when it was updated. Only those are
  // offered at the end: an item that starts following a tag later in the
  // batch copies the tag's state as it starts. The entry is 16 bytes with
  // no padding, written and read whole.
  struct Entry {
    // Built in its place in the list: an entry assembled aside and copied in
    // would be read back whole right after being written in parts, which
    // stalls the processor on every update.
    Entry(CProcessTag* record, DWORD tagHandle, bool hasItems)
        : tag(record), handle(tagHandle), followed(hasItems ? 1u : 0u) {}
    CProcessTag* tag;
    DWORD handle;
    DWORD followed;
  };
  std::vector<Entry> tags;
  uint64_t removalsAtStart = 0;
  // Alarm events raised in the batch, owned, delivered after the batch.
  std::vector<COPCEventNotification*> pendingEvents;
  // The values the batch's updates replaced, owned. Their release may run
  // host code, which must not run under the lock the batch holds, nor while
  // EndUpdateTags still works on the records: they are released after it.
  std::vector<VARIANT> replacedValues;

  bool openOnThisThread() const { return openOn(std::this_thread::get_id()); }
  bool openOn(std::thread::id thread) const { return open && owner == thread; }
};

// Client calls the host asked for inside its update batch, run when the
// batch ends (core/deferred_client_calls.h).
struct DeferredClientCalls {
  bool refreshAll = false;
  bool requestDisconnect = false;
};

class LibraryState {
 public:
  LibraryState();
  ~LibraryState();
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;

  // The limit alarms, installed by the event code; none until then.
  std::atomic<LevelAlarms*> levelAlarms{nullptr};
  std::atomic<LONG> builtInAlarms{1};  // the built-in limit alarms are evaluated
  // COM initialisations InitOrvane made and UninitOrvane has not undone yet,
  // by thread: COM is undone only on the thread that initialised it, as many
  // times as it was initialised there. Guarded by lifecycleMutex.
  struct ComInitialisation {
    DWORD thread;
    unsigned count;
  };
  std::vector<ComInitialisation> comInitialisations;

  // The global lock: the address space, the server list, the batch, groups,
  // items and pending requests are read and changed only while it is held.
  // It is recursive; no host callback and no client data callback is called
  // with it held.
  RecursiveLock lock;

  std::atomic<LONG> liveServerCount{0};  // server objects whose worker has not ended
  std::atomic<LONG> factoryLockCount{0};
  FILETIME startTime ORV_GUARDED_BY(lock){};  // time of InitOrvane
  // The tick period in ms, never below 10; InitOrvane sets it. Written by host
  // threads and read by others without the lock.
  std::atomic<DWORD> serverRate{10};
  WString vendorInfo ORV_GUARDED_BY(lock);
  // The version both status records report (SetServerVersion); 0.0.0 until set.
  struct ServerVersion {
    WORD major = 0;
    WORD minor = 0;
    WORD build = 0;
  };
  ServerVersion serverVersion ORV_GUARDED_BY(lock);
  std::atomic<DWORD> serverState{1};  // OPC_STATUS_RUNNING
  // Task memory for everything returned to clients; null until InitOrvane.
  std::atomic<IMalloc*> taskAllocator{nullptr};
  // One server object per client connection, in creation order.
  std::vector<ClientConnection*> servers ORV_GUARDED_BY(lock);
  // The root node, the tree, the handles, the name hash and the qualifier.
  AddressSpace addressSpace ORV_GUARDED_BY(lock);
  UpdateBatch batch ORV_GUARDED_BY(lock);
  DeferredClientCalls deferredCalls ORV_GUARDED_BY(lock);

  // Module-wide values that live as long as the library.
  std::atomic<bool> initialised{false};  // from InitOrvane to UninitOrvane
  std::atomic<ThreadingModel> threadingModel{ThreadingModel::kApartment};
  CLSID classId ORV_GUARDED_BY(lock){};     // given to InitOrvane or UpdateRegistry
  OPCClassFactory* classFactory = nullptr;  // and its class-object registration:
  DWORD classFactoryCookie = 0;
  // The server tick: pulsed, never left set; worker threads wait on it.
  TickEvent tick;
  // The window timer on the host thread (apartment model).
  UINT_PTR windowTimerId = 0;
  HostCallbacks callbacks;

  // --- Serving: lifecycle, tick and worker bookkeeping ----------------------
  // InitOrvane, UninitOrvane and SetThreadingModel run one at a time.
  std::mutex lifecycleMutex;
  // The free-threaded model's timer thread and the thread that owns
  // windowTimerId.
  Thread timerThread;
  DWORD windowTimerThread = 0;
  // The same thread, read without the lock by the passes that choose which
  // groups they serve (0 while no apartment timer runs); see ScanGroups.
  std::atomic<DWORD> apartmentTickThread{0};
  // Set by teardown once it stops waiting for server objects: workers still
  // running leave at once, without touching the state again.
  std::atomic<bool> servingEnded{false};
  // The client side of teardown, run first when the state is destroyed at
  // unload; installed by InitOrvane (before it, nothing was started).
  std::atomic<void (*)(LibraryState&)> tearDownServing{nullptr};
  // The events side of teardown (event delivery, the event-callback object),
  // run last; installed with the limit alarms by the event code.
  std::atomic<void (*)(LibraryState&)> tearDownEvents{nullptr};
};

// The one library state, constructed at load.
LibraryState& Library();

// At the entry of a function whose caller must hold the global lock: stops
// the program when it does not (builds with assertions), and tells clang's
// analysis that the lock is held.
inline void AssertGlobalLockHeld() ORV_ASSERT_CAPABILITY(Library().lock) {
#ifndef NDEBUG
  Library().lock.assertHeld();
#endif
}

// The default vendor text.
extern const WCHAR kDefaultVendorInfo[];

}  // namespace orv
