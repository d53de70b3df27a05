// The server object's connection-point container, with its one point for
// IOPCShutdown: the client advises a sink there to hear when the host asks
// it to disconnect (RequestDisconnect, and the library's own shutdown).
#pragma once

#include "com/connection_point.h"
#include "orvane/opc.h"

class COPCServer;

class CIOPCSvrConnectionContainer final : public orv::ConnectionPointContainer {
 public:
  explicit CIOPCSvrConnectionContainer(COPCServer& server) noexcept;

  // The server object whose container this is.
  COPCServer& server() const { return server_; }

 private:
  COPCServer& server_;
};

namespace orv {

// Asks the client advised on `container` to disconnect, with an empty
// reason; nothing when nothing is advised. The request is only a request:
// the sink stays advised and the connection is served on. Called without
// the global lock, with a reference of its own on the sink, so the client
// may release its server object or unadvise from inside the call. The
// sink's result is ignored, except a disconnection result: the client is
// gone already, so its sink is released and its connection marked to be
// released like any other client found gone (no error for anyone).
void SendShutdownRequestTo(CIOPCSvrConnectionContainer& container);

}  // namespace orv
