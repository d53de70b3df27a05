// What the result of a call into a client says of the client itself. Every
// callback into a client (data changes, completions, events, the shutdown
// request, the liveness probe) uses the same test, so a client found gone is
// treated alike whichever call found it.
#pragma once

#include <atomic>

#include "core/client_activity.h"
#include "orvane/platform.h"

namespace orv {

// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE).
constexpr HRESULT kRpcServerUnavailable = static_cast<HRESULT>(0x800706BA);

// True for the results that say the client's process or its object is gone:
// a call to it can never succeed again.
constexpr bool IsDisconnection(HRESULT hr) noexcept {
  return hr == RPC_E_DISCONNECTED || hr == kRpcServerUnavailable || hr == CO_E_OBJNOTCONNECTED ||
         hr == RPC_E_SERVER_DIED;
}

// What the calls into one sink have shown so far, for the one result whose
// meaning depends on them: RPC_E_WRONG_THREAD.
//
// A library thread reaches a sink through its any-thread registration
// (com/sink_holder.h), which unmarshals the sink for the calling thread on
// every call. Once the client's process is gone that unmarshal fails, and the
// holder falls back to the pointer the advising apartment received: a proxy
// of that apartment, which answers every call from another apartment with
// RPC_E_WRONG_THREAD before anything is sent. So that result, after calls
// through the same sink have reached the client, says the client can no
// longer be reached from here. Making the call from the advising apartment's
// thread instead would only trade it for a disconnection result there, at the
// price of that thread (the host's, in the apartment model) waiting for a
// client, which it must never do; so the result itself is read. The same
// result on the very first call is a client that gave a pointer no library
// thread can use; it stays served, as before.
class SinkReach {
 public:
  // Takes the result of one call into the sink; true when it says the
  // client cannot be reached any more.
  bool GoneAfter(HRESULT hr) noexcept { return Read(hr, true); }
  // The same for the liveness probe's answer, which is no sign of the client
  // for the idle shutdown (ClientActivity): Wine's proxies give a gone
  // client's probe the answer a live one gives, so counting it would keep a
  // dead client's connection, and the server with it, for ever.
  bool GoneAfterProbe(HRESULT hr) noexcept { return Read(hr, false); }
  // A new sink: nothing is known of it yet.
  void Reset() noexcept { reached_.store(false, std::memory_order_release); }

 private:
  bool Read(HRESULT hr, bool showsTheClient) noexcept {
    if (IsDisconnection(hr)) return true;
    if (hr == RPC_E_WRONG_THREAD) return reached_.load(std::memory_order_acquire);
    // Any other result, success or the client's own failure, came from it.
    reached_.store(true, std::memory_order_release);
    if (showsTheClient) ClientActivityRecord().note();
    return false;
  }

  std::atomic<bool> reached_{false};
};

// The liveness probe: the interface it asks a client's sink for, Orvane's
// own, which no client implements. A proxy cannot answer a request for an
// interface it has not obtained yet from what it knows, so the request goes
// to the client's process: a live client answers E_NOINTERFACE, a gone one
// gives a disconnection result (or, through a sink's fallback pointer,
// RPC_E_WRONG_THREAD; see SinkReach). One round trip, no argument data.
// Wine's proxies answer E_NOINTERFACE for a gone client too (the failed
// remote query is not passed on), so there the probe finds nothing, and a
// host that must end after such a client is left with SetIdleShutdown.
// {4F72766E-0021-4C69-7665-6E6573730001}
inline constexpr IID kLivenessProbeIid = {
    0x4F72766E, 0x0021, 0x4C69, {0x76, 0x65, 0x6E, 0x65, 0x73, 0x73, 0x00, 0x01}};

// How often a connection's sinks are probed, in milliseconds.
constexpr DWORD kLivenessProbePeriodMs = 5000;

// What probing one sink found.
enum class ProbeAnswer { kNoSink, kReached, kGone };

// Sends the probe to `sink` and returns its result (an interface answered
// after all is released at once).
inline HRESULT ProbeLiveness(IUnknown& sink) noexcept {
  void* answered = nullptr;
  const HRESULT hr = sink.QueryInterface(kLivenessProbeIid, &answered);
  if (SUCCEEDED(hr) && answered != nullptr) static_cast<IUnknown*>(answered)->Release();
  return hr;
}

}  // namespace orv
