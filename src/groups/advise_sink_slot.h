// One IAdviseSink place of the data object: empty, or holding what a client's
// object answered for IAdviseSink.
//
// The sink is kept as the connection points keep theirs (com/sink_holder.h):
// a send takes it through Acquire, with a reference of the caller's own, so
// a DUnadvise or the data object's destruction on another thread meanwhile
// never drops the one a call is using.
#pragma once

#include "com/com_ptr.h"
#include "com/sink_holder.h"
#include "core/client_results.h"
#include "orvane/platform.h"

namespace orv {

class AdviseSinkSlot {
 public:
  AdviseSinkSlot() noexcept : sink_(IID_IAdviseSink) {}
  AdviseSinkSlot(const AdviseSinkSlot&) = delete;
  AdviseSinkSlot& operator=(const AdviseSinkSlot&) = delete;
  // Releases a sink still held (the holder does).
  ~AdviseSinkSlot() = default;

  // Holds what `sink` answers for IAdviseSink: CONNECT_E_ADVISELIMIT while
  // one is held, the query's error when it fails. The client's
  // QueryInterface runs without the slot's mutex.
  HRESULT Set(IUnknown* sink);
  // Releases the sink; false when none was held.
  bool Clear() { return sink_.Drop(); }
  // The sink with a reference for the caller, usable on the calling thread,
  // or null.
  ComPtr<IAdviseSink> Acquire() const;
  bool IsSet() const { return sink_.IsSet(); }
  // A sink is held that is not confined to `thread` (com/sink_holder.h).
  bool HoldsSinkNotConfinedTo(DWORD thread) const { return sink_.HoldsSinkNotConfinedTo(thread); }
  // IAdviseSink's calls return nothing, so the client is probed instead
  // (core/client_results.h ProbeLiveness); a sink found gone is released.
  ProbeAnswer ProbeClient() { return sink_.Probe(reach_); }

 private:
  SinkHolder sink_;
  SinkReach reach_;  // what the probes of the held sink have shown
};

}  // namespace orv
