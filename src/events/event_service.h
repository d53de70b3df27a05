// The library-wide part of alarms and events: the installed event-callback
// object, event delivery and the limit alarms, made once and never destroyed
// (clients that teardown gave up on may still call into them), and installed
// into the library state: the limit alarms for the tag updates of the core,
// and the teardown that ends delivery and destroys the event-callback object
// when the library is unloaded.
#pragma once

#include "events/conditions.h"
#include "events/event_callback.h"
#include "events/event_delivery.h"
#include "events/level_alarms.h"

namespace orv {

class LibraryState;

struct EventService {
  EventService();

  EventCallbackHolder callbacks;
  EventDelivery delivery;
  ConditionDatabase conditions;  // global lock
  LimitAlarms alarms{delivery, conditions};
};

// The one event service, made and installed on first use. The host layer
// makes it when the library is loaded, so that tag updates evaluate limit
// alarms from the first one on.
EventService& Events();

// How long teardown waits for the delivery threads to end.
constexpr DWORD kDeliveryEndWaitMs = 1000;

}  // namespace orv
