#include "server/client_objects.h"

// No group or event subscription exists yet: a server object's lists stay
// empty, so none of these is ever given an object.

namespace orv {

void CompleteGroupRequests(COPCServer&) {}

void ScanGroups(COPCServer&, bool) {}

void DestroyGroup(COPCGroup*) {}

void DestroySubscription(COPCEventSubscription*) {}

}  // namespace orv
