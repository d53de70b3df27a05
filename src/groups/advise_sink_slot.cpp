#include "groups/advise_sink_slot.h"

#include <utility>

#include "platform/any_thread_interface.h"

namespace orv {

AdviseSinkSlot::~AdviseSinkSlot() {
  Clear();
}

HRESULT AdviseSinkSlot::Set(IUnknown* sink) {
  if (IsSet()) return CONNECT_E_ADVISELIMIT;
  void* answered = nullptr;
  const HRESULT hr = sink->QueryInterface(IID_IAdviseSink, &answered);
  if (FAILED(hr)) return hr;
  if (answered == nullptr) return E_NOINTERFACE;
  auto* adviseSink = static_cast<IAdviseSink*>(answered);
  // Registered here, in the apartment that received the sink.
  const DWORD anyThread = RegisterForAnyThread(adviseSink, IID_IAdviseSink);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (sink_ == nullptr) {
      sink_ = adviseSink;
      anyThread_ = anyThread;
      return S_OK;
    }
  }
  // Another DAdvise for the same format won the race.
  RevokeForAnyThread(anyThread);
  adviseSink->Release();
  return CONNECT_E_ADVISELIMIT;
}

bool AdviseSinkSlot::Clear() {
  IAdviseSink* sink = nullptr;
  DWORD anyThread = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    sink = std::exchange(sink_, nullptr);
    anyThread = std::exchange(anyThread_, 0);
  }
  // The client's code, outside the mutex.
  RevokeForAnyThread(anyThread);
  if (sink == nullptr) return false;
  sink->Release();
  return true;
}

ComPtr<IAdviseSink> AdviseSinkSlot::Acquire() const {
  DWORD anyThread = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (sink_ == nullptr) return ComPtr<IAdviseSink>();
    anyThread = anyThread_;
  }
  // Outside the mutex: for a sink in another apartment this unmarshals. A
  // registration revoked meanwhile fails here, and the send is dropped as if
  // it had come after the DUnadvise.
  if (anyThread != 0) {
    if (IUnknown* forThisThread = InterfaceForThisThread(anyThread, IID_IAdviseSink))
      return ComPtr<IAdviseSink>::Adopt(static_cast<IAdviseSink*>(forThisThread));
  }
  std::lock_guard<std::mutex> hold(mutex_);
  return ComPtr<IAdviseSink>(sink_);
}

bool AdviseSinkSlot::IsSet() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return sink_ != nullptr;
}

}  // namespace orv
