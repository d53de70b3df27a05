// What the result of a call into a client says of the client itself. Every
// callback into a client (data changes, completions, events, the shutdown
// request) uses the same test, so a client found gone is treated alike
// whichever call found it.
#pragma once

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

}  // namespace orv
