// One client sink of one callback interface, shared by the connection
// points and the data object's advise slots: empty, or holding the sink
// with its any-thread registration.
//
// A call into the sink takes it through Acquire, which hands out a
// reference of the caller's own, so a Drop or the holder's destruction on
// another thread meanwhile only drops the holder's reference, never the one
// a call is using. A sink received in a single-threaded apartment is
// registered for calls from any thread (a client in another process is
// reached from the library's own threads too); the library's threads share
// one proxy of it.
//
// A sink that is the client's own object in the single-threaded apartment
// that advised it (an in-process client of that apartment) can be called on
// that apartment's thread only, and the holder remembers the thread: in the
// apartment model the host's tick serves the sinks confined to the host's
// thread, and the connection's worker serves every other one, so no client
// in another apartment or process is ever called on the host's thread.
#pragma once

#include "com/com_ptr.h"
#include "core/client_results.h"
#include "orvane/platform.h"
#include "platform/mutex.h"

namespace orv {

class SinkHolder {
 public:
  // `iid` is the callback interface every held sink is.
  explicit SinkHolder(const IID& iid) noexcept : iid_(iid) {}
  SinkHolder(const SinkHolder&) = delete;
  SinkHolder& operator=(const SinkHolder&) = delete;
  // Releases a sink still held.
  ~SinkHolder();

  // Takes over `sink`'s reference (the callback interface, from the
  // client's QueryInterface) and registers it, in the calling apartment;
  // false when another sink won the race, and then `sink` is released.
  bool Hold(IUnknown* sink);
  // Releases the sink without a client call; false when none was held.
  bool Drop();
  // The sink with a reference for the caller, usable on the calling thread,
  // or null.
  ComPtr<IUnknown> Acquire() const;
  bool IsSet() const;
  // True when a sink is held that is not confined to `thread` (see the
  // top): one that a thread other than `thread` calls.
  bool HoldsSinkNotConfinedTo(DWORD thread) const;
  // Sends the liveness probe (ProbeLiveness) to the held sink's client and
  // reads its answer through `reach`, what the calls into this sink have
  // shown; a sink found gone is dropped.
  ProbeAnswer Probe(SinkReach& reach);

 private:
  // Keeps `proxy`, made by a library thread for the sink of `generation`,
  // for the other library threads, unless one was kept already.
  void KeepForLibraryThreads(IUnknown* proxy, unsigned generation) const;

  const IID& iid_;
  mutable Mutex mutex_;
  IUnknown* sink_ ORV_GUARDED_BY(mutex_) = nullptr;
  // The sink registered for calls from any thread (0: none; the pointer
  // itself serves). See platform/any_thread_interface.h.
  DWORD anyThread_ ORV_GUARDED_BY(mutex_) = 0;
  DWORD confinedTo_ ORV_GUARDED_BY(mutex_) = 0;
  // The registered sink as the multithreaded apartment has it, kept from
  // the first call of one of its threads until the sink is dropped: every
  // library thread that calls sinks is a member, and asking the table for
  // it at every call would make a new proxy each time (with a round trip
  // to the client for its references, made and given back), which costs a
  // client in another process more than the call itself. Null until then.
  mutable IUnknown* forLibraryThreads_ ORV_GUARDED_BY(mutex_) = nullptr;
  // Counts the sinks held, so that a proxy made for one is never kept for
  // the next.
  unsigned generation_ ORV_GUARDED_BY(mutex_) = 0;
};

}  // namespace orv
