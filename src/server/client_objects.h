// Where a server object hands work to the objects it owns: its groups (the
// group code) and its event subscriptions (the event code). Each function is
// the one place that hand-over is made; the code that owns the object gives
// it its body. Until groups and subscriptions exist there is nothing to
// reach: a server object's lists stay empty.
#pragma once

class COPCServer;
class COPCGroup;
class COPCEventSubscription;

namespace orv {

// Every group of the server object, in list order, completes (sends) and
// destroys its pending requests. Called without the global lock, by the
// object's worker thread and by the refresh walks; the group code decides how
// the walk stays safe while client calls change the list.
void CompleteGroupRequests(COPCServer& server);

// Every group of the server object, in list order, runs its timed scan: it
// sends its changed items when its update period has elapsed, or at once when
// `force`. Called right after CompleteGroupRequests of the same object.
void ScanGroups(COPCServer& server, bool force);

// Destroys and frees a group of a server object that is being destroyed,
// whatever the group's reference count.
void DestroyGroup(COPCGroup* group);

// Destroys and frees an event subscription of a server object that is being
// destroyed.
void DestroySubscription(COPCEventSubscription* subscription);

}  // namespace orv
