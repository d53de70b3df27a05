// The walks over the server list that the host functions and the tick start
// (declared in host/server_handover.h).
#include "host/server_handover.h"
#include "server/server_lifetime.h"

namespace orv {

void RefreshAll(bool force) {
  ForEachServer([force](COPCServer& server) {
    server.CompleteGroupRequests();
    server.ScanGroups(force);
  });
}

void RequestDisconnectAll() {
  ForEachServer([](COPCServer& server) { server.SendShutdownRequest(); });
}

}  // namespace orv
