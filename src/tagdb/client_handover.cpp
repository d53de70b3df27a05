#include "tagdb/client_handover.h"

// No server object, group or alarm subscription exists yet, so these
// hand-overs have nothing to reach. The server list stays empty, and no
// record is ever made, so the loops that call the first two never run and the
// last two are never given a record.

namespace orv {

void UpdateItemsForTag(COPCServer&, const CProcessTag&) {}

void UpdateItemsForBatch(COPCServer&, const std::vector<CProcessTag*>&) {}

COPCEventNotification* EvaluateLevelAlarms(CProcessTag&) {
  return nullptr;
}

void BroadcastEventRecord(COPCEventNotification&) {}

void DestroyEventRecord(COPCEventNotification*) {}

}  // namespace orv
