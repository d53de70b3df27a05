// How the event code tells a client connection that its client is gone: a
// call into one of its event sinks failed with a disconnection result. The
// event code never includes the server code; the event server takes this
// notice from its server object when it is made and hands it to each
// subscription.
#pragma once

#include "orvane/platform.h"

namespace orv {

// Marks the connection whose server object is `server` as gone, so that its
// next pass releases it. Only stores a flag: it may be called with any of the
// library's locks held, and never reaches a client or the host.
using ClientGoneNotice = void (*)(IUnknown& server) noexcept;

}  // namespace orv
