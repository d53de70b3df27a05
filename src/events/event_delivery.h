// Event delivery: the live event subscriptions of every connection, and the
// queue that carries each event to their sinks.
//
// Raising an event never waits for a client. Publish queues the finished
// record for every subscription that can receive it and returns; Orvane's
// delivery threads call the sinks afterwards, with no library lock held, so a
// sink may call any server method or host function from OnEvent (directly,
// or through another thread it waits for) without hanging the server. Each
// subscription has its own queue, and at most one delivery thread serves it
// at a time, so a subscription receives its events in the order they were
// published; a slow sink holds up only its own queue (up to kDeliveryThreads
// slow sinks at once before the others wait too).
//
// A sink whose OnEvent fails with a disconnection result has a dead client
// behind it: every subscription of that client's connection is closed (no
// further event is queued for it, the waiting ones are dropped) and its sink
// released, and the connection is marked for release. Subscriptions of other
// connections are not touched.
//
// Locking. The delivery mutex guards the list of subscriptions and every
// queue. It may be taken with the global lock held (limit alarms are
// published under it, so that events of one tag are queued in update order)
// and is never held while taking the global lock, calling a client or host,
// or destroying a record or a subscription (both can run a client's code).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <vector>

#include "core/held_objects.h"
#include "events/event_filter.h"
#include "events/event_notification.h"
#include "orvane/platform.h"
#include "platform/mutex.h"

class COPCEventSubscription;

namespace orv {

// The events waiting for one subscription. Guarded by the delivery mutex:
// reached through COPCEventSubscription::mailbox, which requires it.
struct EventMailbox {
  std::deque<EventRecord> events;
  // The conditions a Refresh sends, in order, after the events waiting; a
  // null record stands for "nothing to refresh" (one call with no event).
  std::deque<EventRecord> refresh;
  bool refreshing = false;  // from Refresh until its last call has returned
  // Counts the refreshes started and cancelled: a refresh event taken for
  // delivery is sent only while its refresh is still the current one. Also
  // read without the mutex, between the deliveries of one turn.
  std::atomic<uint32_t> refreshGeneration{0};
  // What the subscription's client asked for; replaced whole by a change.
  Settings settings = std::make_shared<SubscriptionSettings>();
  // In the ready list or being served by a delivery thread; a scheduled
  // subscription holds one hold for the delivery.
  bool scheduled = false;
  // Cleared when the client releases the subscription, or is found gone: its
  // events go. Also read without the mutex, between the deliveries of one
  // turn.
  std::atomic<bool> open{true};
};

class EventDelivery {
 public:
  // Delivery threads at most, started as events need them.
  static constexpr size_t kDeliveryThreads = 4;
  // Events waiting for one subscription at most; further events are dropped
  // for that subscription until its sink has caught up.
  static constexpr size_t kMaxQueuedEvents = 10000;
  // Events one thread takes from one subscription at a time, before the
  // subscription goes to the back of the ready list, so that busy
  // subscriptions take turns.
  static constexpr size_t kTurnLength = 64;

  EventDelivery() = default;
  EventDelivery(const EventDelivery&) = delete;
  EventDelivery& operator=(const EventDelivery&) = delete;

  // A new subscription receives events from now on. Throws std::bad_alloc.
  void add(COPCEventSubscription& subscription);
  // The client has released the subscription: it receives no further event,
  // and the events still waiting for it are dropped.
  void remove(COPCEventSubscription& subscription) noexcept;
  // Queues `record` for every subscription whose client has asked for its
  // connection point and advised a sink. Never waits for a client.
  void publish(const EventRecord& record) noexcept;
  // The subscriptions of one client connection (its server object), each
  // with a hold, released as the caller walks the list or when it goes.
  // Throws std::bad_alloc.
  HeldObjects<COPCEventSubscription> heldSubscriptionsOf(const IUnknown* server);
  // The subscription's settings now, and their replacement (the old ones go
  // outside the mutex). Throw std::bad_alloc.
  Settings settingsOf(COPCEventSubscription& subscription) const;
  void replaceSettings(COPCEventSubscription& subscription, Settings settings);
  // Starts sending `records` as a refresh, the last one marked: OPC_E_BUSY
  // while an earlier refresh of the subscription runs, CONNECT_E_NOCONNECTION
  // when it cannot receive events. An empty list sends one call with no
  // event, marked last. Throws std::bad_alloc.
  HRESULT startRefresh(COPCEventSubscription& subscription, std::deque<EventRecord>& records);
  bool refreshRunning(COPCEventSubscription& subscription) const;
  // Drops what a running refresh has not sent yet: E_FAIL when none runs.
  HRESULT cancelRefresh(COPCEventSubscription& subscription);

  // True while any subscription exists: without one, no record need be made.
  bool anySubscription() const noexcept;

  // Teardown: drops every waiting event and ends the delivery threads,
  // waiting at most `waitMs` for them (a thread may be stuck in a sink) but
  // never joining them, so that it can run at unload. Later events are
  // dropped.
  void end(DWORD waitMs) noexcept;

  // Waits until no event is waiting or being delivered (tests, benchmarks);
  // false after `waitMs`.
  bool waitIdle(DWORD waitMs);

 private:
  static void ThreadMain(void* self);
  // Delivers until teardown, or until it has had nothing to do for a while.
  void serve() ORV_EXCLUDES(mutex_);
  void schedule(COPCEventSubscription& subscription);
  // Queues one event; true when the subscription became ready by it.
  bool queue(COPCEventSubscription& subscription, const EventRecord& record) ORV_REQUIRES(mutex_);
  // Puts the subscription in the ready list unless it is there; true when it
  // became ready by it.
  bool makeReady(COPCEventSubscription& subscription) ORV_REQUIRES(mutex_);
  // Starts delivery threads for the ready subscriptions and wakes them.
  void wake(size_t newlyReady) ORV_REQUIRES(mutex_);
  // Takes the subscription out of delivery, releasing the mutex meanwhile
  // (dropped events and the hold go without it); held again on return.
  void unschedule(COPCEventSubscription& subscription) ORV_REQUIRES(mutex_);
  // The client of `failed` is gone: closes every subscription of its
  // connection, releases their sinks and marks the connection. Called by a
  // delivery thread.
  void dropClientOf(COPCEventSubscription& failed) noexcept ORV_EXCLUDES(mutex_);

  mutable Mutex mutex_;
  std::condition_variable work_;  // an entry in ready_, or the end
  std::condition_variable idle_;  // nothing queued, nothing in delivery
  std::vector<COPCEventSubscription*> subscriptions_ ORV_GUARDED_BY(mutex_);  // creation order
  std::atomic<size_t> subscriptionCount_{0};  // its size, read without the mutex
  std::deque<COPCEventSubscription*> ready_ ORV_GUARDED_BY(mutex_);
  size_t threads_ ORV_GUARDED_BY(mutex_) = 0;    // delivery threads running
  size_t busy_ ORV_GUARDED_BY(mutex_) = 0;       // delivery threads delivering to a subscription
  size_t scheduled_ ORV_GUARDED_BY(mutex_) = 0;  // subscriptions scheduled
  std::atomic<bool> ended_{false};               // set under the mutex; a delivery also reads it without
};

}  // namespace orv
