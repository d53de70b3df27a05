#include "groups/advise_sink_slot.h"

namespace orv {

HRESULT AdviseSinkSlot::Set(IUnknown* sink) {
  if (IsSet()) return CONNECT_E_ADVISELIMIT;
  void* answered = nullptr;
  const HRESULT hr = sink->QueryInterface(IID_IAdviseSink, &answered);
  if (FAILED(hr)) return hr;
  if (answered == nullptr) return E_NOINTERFACE;
  // False when another DAdvise for the same format won the race.
  reach_.Reset();
  if (!sink_.Hold(static_cast<IAdviseSink*>(answered))) return CONNECT_E_ADVISELIMIT;
  return S_OK;
}

ComPtr<IAdviseSink> AdviseSinkSlot::Acquire() const {
  // The holder's sink is the IAdviseSink the client answered.
  return ComPtr<IAdviseSink>::Adopt(static_cast<IAdviseSink*>(sink_.Acquire().release()));
}

}  // namespace orv
