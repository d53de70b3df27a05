// Where a tag change leaves the tag database for the client side: the client
// items of every server object (the group scan) and the limit alarms (the
// event server). Each function is the one place that hand-over is made; the
// code that serves clients gives it its body. Until server objects and alarm
// subscriptions exist there is nothing to reach: the server list is empty and
// no tag has an alarm to raise.
#pragma once

#include <vector>

#include "tagdb/process_tag.h"

class COPCServer;
class COPCEventNotification;

namespace orv {

// Every item of every group of `server` whose item ID equals the tag's name
// (letter case significant) takes the tag's value, quality and timestamp and
// is marked changed when its change test says so. Global lock held.
void UpdateItemsForTag(COPCServer& server, const CProcessTag& tag);

// The same for every tag of an update batch, in batch order (a tag listed
// twice is offered twice), matching items to tags by their tag reference and
// skipping tags that no item refers to. Global lock held.
void UpdateItemsForBatch(COPCServer& server, const std::vector<CProcessTag*>& tags);

// Evaluates the tag's limit alarms against its new value; returns a new event
// record, owned by the caller, when the alarm state changed, else null.
// Global lock held.
COPCEventNotification* EvaluateLevelAlarms(CProcessTag& tag);

// Offers one record to every event subscription of every server object; takes
// the global lock itself. The record stays with the caller.
void BroadcastEventRecord(COPCEventNotification& record);

// Destroys a record made by EvaluateLevelAlarms.
void DestroyEventRecord(COPCEventNotification* record);

}  // namespace orv
