// What the result of a call into a client says of the client itself. Every
// callback into a client (data changes, completions, events, the shutdown
// request, the liveness probe) uses the same test, so a client found gone is
// treated alike whichever call found it.
#pragma once

#include <atomic>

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
  bool GoneAfter(HRESULT hr) noexcept {
    if (IsDisconnection(hr)) return true;
    if (hr == RPC_E_WRONG_THREAD) return reached_.load(std::memory_order_acquire);
    // Any other result, success or the client's own failure, came from it.
    reached_.store(true, std::memory_order_release);
    return false;
  }
  // A new sink: nothing is known of it yet.
  void Reset() noexcept { reached_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> reached_{false};
};

}  // namespace orv
