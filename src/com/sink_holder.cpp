#include "com/sink_holder.h"

#include <utility>

#include "core/trace.h"
#include "platform/any_thread_interface.h"

namespace orv {

SinkHolder::~SinkHolder() {
  Drop();
}

bool SinkHolder::Hold(IUnknown* sink) {
  // Registered here, in the apartment that received the sink.
  const DWORD anyThread = RegisterForAnyThread(sink, iid_);
  const DWORD confinedTo = ConfinedToThisThread(sink) ? GetCurrentThreadId() : 0;
  {
    MutexLock hold(mutex_);
    if (sink_ == nullptr) {
      sink_ = sink;
      anyThread_ = anyThread;
      confinedTo_ = confinedTo;
      return true;
    }
  }
  RevokeForAnyThread(anyThread);
  sink->Release();
  return false;
}

bool SinkHolder::Drop() {
  IUnknown* sink = nullptr;
  DWORD anyThread = 0;
  {
    MutexLock hold(mutex_);
    sink = std::exchange(sink_, nullptr);
    anyThread = std::exchange(anyThread_, 0);
    confinedTo_ = 0;
  }
  // The client's code, outside the mutex.
  RevokeForAnyThread(anyThread);
  if (sink == nullptr) return false;
  sink->Release();
  return true;
}

ComPtr<IUnknown> SinkHolder::Acquire() const {
  DWORD anyThread = 0;
  {
    MutexLock hold(mutex_);
    if (sink_ == nullptr) return ComPtr<IUnknown>();
    anyThread = anyThread_;
  }
  // Outside the mutex: for a sink in another apartment this unmarshals. A
  // registration revoked meanwhile fails here, and the call is dropped as
  // if it had come after the Drop.
  if (anyThread != 0) {
    if (IUnknown* forThisThread = InterfaceForThisThread(anyThread, iid_))
      return ComPtr<IUnknown>::Adopt(forThisThread);
  }
  MutexLock hold(mutex_);
  return ComPtr<IUnknown>(sink_);
}

bool SinkHolder::HoldsSinkNotConfinedTo(DWORD thread) const {
  MutexLock hold(mutex_);
  return sink_ != nullptr && confinedTo_ != thread;
}

bool SinkHolder::IsSet() const {
  MutexLock hold(mutex_);
  return sink_ != nullptr;
}

ProbeAnswer SinkHolder::Probe(SinkReach& reach) {
  const ComPtr<IUnknown> sink = Acquire();
  if (!sink) return ProbeAnswer::kNoSink;
  const HRESULT hr = ProbeLiveness(*sink.get());
  TraceCallback("IUnknown", "QueryInterface (liveness probe)", hr);
  if (!reach.GoneAfterProbe(hr)) return ProbeAnswer::kReached;
  Drop();
  return ProbeAnswer::kGone;
}

}  // namespace orv
