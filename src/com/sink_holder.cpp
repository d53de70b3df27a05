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
      ++generation_;
      return true;
    }
  }
  RevokeForAnyThread(anyThread);
  sink->Release();
  return false;
}

bool SinkHolder::Drop() {
  IUnknown* sink = nullptr;
  IUnknown* forLibraryThreads = nullptr;
  DWORD anyThread = 0;
  {
    MutexLock hold(mutex_);
    sink = std::exchange(sink_, nullptr);
    forLibraryThreads = std::exchange(forLibraryThreads_, nullptr);
    anyThread = std::exchange(anyThread_, 0);
    confinedTo_ = 0;
  }
  // The client's code, outside the mutex.
  if (forLibraryThreads != nullptr) forLibraryThreads->Release();
  RevokeForAnyThread(anyThread);
  if (sink == nullptr) return false;
  sink->Release();
  return true;
}

ComPtr<IUnknown> SinkHolder::Acquire() const {
  const bool libraryThread = InMultithreadedApartment();
  DWORD anyThread = 0;
  unsigned generation = 0;
  {
    MutexLock hold(mutex_);
    if (sink_ == nullptr) return ComPtr<IUnknown>();
    if (anyThread_ == 0) return ComPtr<IUnknown>(sink_);
    if (libraryThread && forLibraryThreads_ != nullptr) return ComPtr<IUnknown>(forLibraryThreads_);
    anyThread = anyThread_;
    generation = generation_;
  }
  // Outside the mutex: for a sink in another apartment this unmarshals. A
  // registration revoked meanwhile fails here, and the call is dropped as
  // if it had come after the Drop.
  IUnknown* forThisThread = InterfaceForThisThread(anyThread, iid_);
  if (forThisThread == nullptr) {
    MutexLock hold(mutex_);
    return ComPtr<IUnknown>(sink_);
  }
  ComPtr<IUnknown> acquired = ComPtr<IUnknown>::Adopt(forThisThread);
  if (libraryThread) KeepForLibraryThreads(forThisThread, generation);
  return acquired;
}

void SinkHolder::KeepForLibraryThreads(IUnknown* proxy, unsigned generation) const {
  // The holder's reference, taken before it is shared: a Drop may release
  // it as soon as the mutex is let go of.
  proxy->AddRef();
  {
    MutexLock hold(mutex_);
    // Not when the sink was dropped or replaced meanwhile, nor when another
    // thread kept its own first.
    if (sink_ != nullptr && generation == generation_ && forLibraryThreads_ == nullptr) {
      forLibraryThreads_ = proxy;
      return;
    }
  }
  proxy->Release();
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
