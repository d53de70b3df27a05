#include "events/event_service.h"

#include "core/library_state.h"

namespace orv {
namespace {

// Runs when the library state is destroyed, after the client side has ended:
// the events still queued are dropped, the delivery threads are ended, and
// the installed event-callback object goes (once no call is inside it).
void TearDownEvents(LibraryState&) {
  EventService& events = Events();
  events.delivery.end(kDeliveryEndWaitMs);
  events.callbacks.install(nullptr);
}

}  // namespace

EventService::EventService() {
  LibraryState& state = Library();
  state.levelAlarms.store(&alarms, std::memory_order_release);
  state.tearDownEvents.store(TearDownEvents, std::memory_order_release);
}

EventService& Events() {
  // Never destroyed: it outlives every other static of the library, the
  // library state's own teardown included.
  static EventService* const service = new EventService;
  return *service;
}

}  // namespace orv
