#include "events/event_delivery.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "events/event_subscription.h"
#include "platform/any_thread_interface.h"
#include "platform/sync.h"

namespace orv {
namespace {

// A delivery thread that has had nothing to do for this long ends; the next
// event starts another.
constexpr std::chrono::milliseconds kIdleEnd{2000};

// After the last delivery thread reported its end at teardown, the time it
// is given to return out of the library's code before the unload goes on.
constexpr DWORD kThreadReturnMs = 100;

}  // namespace

void EventDelivery::add(COPCEventSubscription& subscription) {
  MutexLock hold(mutex_);
  subscriptions_.push_back(&subscription);
  subscriptionCount_.store(subscriptions_.size(), std::memory_order_relaxed);
}

HeldObjects<COPCEventSubscription> EventDelivery::heldSubscriptionsOf(const IUnknown* server) {
  HeldObjects<COPCEventSubscription> held;
  MutexLock hold(mutex_);
  held.reserve(subscriptions_.size());  // so that no add below throws
  for (COPCEventSubscription* subscription : subscriptions_)
    if (subscription->server() == server) held.add(*subscription);
  return held;
}

void EventDelivery::remove(COPCEventSubscription& subscription) noexcept {
  std::deque<EventRecord> dropped;
  std::deque<EventRecord> droppedRefresh;
  bool wasReady = false;
  {
    MutexLock hold(mutex_);
    auto listed = std::find(subscriptions_.begin(), subscriptions_.end(), &subscription);
    if (listed != subscriptions_.end()) subscriptions_.erase(listed);
    subscriptionCount_.store(subscriptions_.size(), std::memory_order_relaxed);
    EventMailbox& box = subscription.mailbox(mutex_);
    box.open = false;
    dropped.swap(box.events);
    droppedRefresh.swap(box.refresh);
    box.refreshing = false;
    // Waiting in the ready list: taken out here. Being delivered to: the
    // delivery thread sees the mailbox closed after its current call.
    auto ready = std::find(ready_.begin(), ready_.end(), &subscription);
    if (ready != ready_.end()) {
      ready_.erase(ready);
      box.scheduled = false;
      wasReady = true;
      if (--scheduled_ == 0) idle_.notify_all();
    }
  }
  // Outside the mutex: a record's values may be a client's objects.
  dropped.clear();
  droppedRefresh.clear();
  if (wasReady) subscription.ReleaseHold();
}

bool EventDelivery::anySubscription() const noexcept {
  return subscriptionCount_.load(std::memory_order_relaxed) != 0;
}

bool EventDelivery::queue(COPCEventSubscription& subscription, const EventRecord& record) {
  mutex_.assertHeld();
  EventMailbox& box = subscription.mailbox(mutex_);
  if (!box.open || box.events.size() >= kMaxQueuedEvents) return false;
  // Filtered here, so that an event the client does not want costs it no
  // queue entry and no call.
  const SubscriptionSettings& settings = *box.settings;
  if ((settings.stateKept && settings.active == FALSE) || !settings.filter->accepts(*record)) return false;
  box.events.push_back(record);
  if (box.scheduled) return false;
  try {
    return makeReady(subscription);
  } catch (const std::bad_alloc&) {
    box.events.pop_back();
    return false;
  }
}

bool EventDelivery::makeReady(COPCEventSubscription& subscription) {
  mutex_.assertHeld();
  EventMailbox& box = subscription.mailbox(mutex_);
  if (box.scheduled) return false;
  ready_.push_back(&subscription);
  box.scheduled = true;
  ++scheduled_;
  subscription.AddHold();
  return true;
}

Settings EventDelivery::settingsOf(COPCEventSubscription& subscription) const {
  MutexLock hold(mutex_);
  return subscription.mailbox(mutex_).settings;
}

void EventDelivery::replaceSettings(COPCEventSubscription& subscription, Settings settings) {
  {
    MutexLock hold(mutex_);
    subscription.mailbox(mutex_).settings.swap(settings);
  }
  // `settings` now holds the old ones: they go here, outside the mutex.
}

HRESULT EventDelivery::startRefresh(COPCEventSubscription& subscription, std::deque<EventRecord>& records) {
  if (records.empty()) records.push_back(nullptr);
  std::deque<EventRecord> replaced;
  size_t newlyReady = 0;
  {
    MutexLock hold(mutex_);
    EventMailbox& box = subscription.mailbox(mutex_);
    if (box.refreshing) return OPC_E_BUSY;
    if (!box.open || ended_ || !subscription.canReceive()) return CONNECT_E_NOCONNECTION;
    if (makeReady(subscription)) newlyReady = 1;
    replaced.swap(box.refresh);
    box.refresh.swap(records);
    box.refreshing = true;
    box.refreshGeneration.fetch_add(1, std::memory_order_release);
    wake(newlyReady);
  }
  return S_OK;
}

bool EventDelivery::refreshRunning(COPCEventSubscription& subscription) const {
  MutexLock hold(mutex_);
  return subscription.mailbox(mutex_).refreshing;
}

HRESULT EventDelivery::cancelRefresh(COPCEventSubscription& subscription) {
  std::deque<EventRecord> dropped;
  {
    MutexLock hold(mutex_);
    EventMailbox& box = subscription.mailbox(mutex_);
    if (!box.refreshing) return E_FAIL;
    box.refreshing = false;
    box.refreshGeneration.fetch_add(1, std::memory_order_release);  // what a thread took goes too
    dropped.swap(box.refresh);
  }
  // Outside the mutex: a record's values may be a client's objects.
  return S_OK;
}

void EventDelivery::publish(const EventRecord& record) noexcept {
  if (!anySubscription()) return;
  MutexLock hold(mutex_);
  if (ended_) return;
  size_t newlyReady = 0;
  for (COPCEventSubscription* subscription : subscriptions_) {
    if (!subscription->canReceive()) continue;
    try {
      if (queue(*subscription, record)) ++newlyReady;
    } catch (const std::bad_alloc&) {
      // Dropped for this subscription only.
    }
  }
  wake(newlyReady);
}

void EventDelivery::wake(size_t newlyReady) {
  mutex_.assertHeld();
  // One thread for each ready subscription: every thread not busy with a
  // delivery (waiting, or still starting) takes one.
  while (threads_ - busy_ < ready_.size() && threads_ < kDeliveryThreads) {
    if (!startDetachedThread(ThreadMain, this)) break;  // the threads there are serve all
    ++threads_;
  }
  // An event for a subscription already scheduled goes with its thread.
  if (newlyReady == 0) return;
  if (newlyReady == 1) {
    work_.notify_one();
  } else {
    work_.notify_all();
  }
}

void EventDelivery::ThreadMain(void* self) {
  auto& delivery = *static_cast<EventDelivery*>(self);
  {
    // A member of the multithreaded apartment while it delivers: the sinks
    // of clients in other processes are then reached from here, whatever
    // apartment advised them.
    ThreadComMembership com;
    delivery.serve();
  }
  // The thread's last act in the library's state: teardown waits for it.
  MutexLock hold(delivery.mutex_);
  --delivery.threads_;
  delivery.idle_.notify_all();
}

void EventDelivery::serve() {
  // One turn's events, taken out of the mailbox under one holding of the
  // mutex and delivered without it.
  struct Taken {
    EventRecord record;
    bool refresh = false;
    bool last = false;
    uint32_t generation = 0;  // of a refresh event
  };
  Taken turn[kTurnLength];
  EventBuffer buffers[kTurnLength];  // one per event of a refresh call
  MutexLock hold(mutex_);
  for (;;) {
    if (ready_.empty() && !ended_) {
      const bool woken = hold.waitFor(work_, kIdleEnd, [this] {
        mutex_.assertHeld();
        return ended_ || !ready_.empty();
      });
      if (!woken) break;
    }
    if (ended_) break;
    COPCEventSubscription& subscription = *ready_.front();
    ready_.pop_front();
    ++busy_;
    EventMailbox& box = subscription.mailbox(mutex_);
    size_t taken = 0;
    while (taken < kTurnLength && !box.events.empty()) {
      turn[taken++].record = std::move(box.events.front());
      box.events.pop_front();
    }
    // The refresh goes after the live events, taking turns with them.
    while (taken < kTurnLength && !box.refresh.empty()) {
      Taken& next = turn[taken++];
      next.record = std::move(box.refresh.front());
      box.refresh.pop_front();
      next.refresh = true;
      next.last = box.refresh.empty();
      next.generation = box.refreshGeneration.load(std::memory_order_relaxed);
    }
    const Settings settings = box.settings;
    hold.unlock();
    // A client that released the subscription (or teardown) meanwhile gets
    // none of the rest, nor a cancelled refresh.
    const auto wanted = [&](const Taken& next) {
      return box.open.load(std::memory_order_acquire) && !ended_.load(std::memory_order_acquire) &&
             (!next.refresh || next.generation == box.refreshGeneration.load(std::memory_order_acquire));
    };
    // Live events one per call; the turn's refresh events (which come after
    // them, all of one refresh) in one call.
    size_t live = 0;
    while (live < taken && !turn[live].refresh) ++live;
    for (size_t i = 0; i < live; ++i) {
      if (wanted(turn[i]) && !subscription.deliver(turn[i].record.get(), buffers[0], *settings, false, false))
        dropClientOf(subscription);
    }
    bool refreshEnded = false;
    uint32_t endedGeneration = 0;
    if (live < taken) {
      const Taken& end = turn[taken - 1];
      const COPCEventNotification* records[kTurnLength];
      size_t count = 0;
      for (size_t i = live; i < taken; ++i) {
        if (turn[i].record) records[count++] = turn[i].record.get();
      }
      if (wanted(end) && !subscription.deliverEvents(records, count, buffers, *settings, true, end.last))
        dropClientOf(subscription);
      refreshEnded = end.last;
      endedGeneration = end.generation;
    }
    // The last reference clears the records' values: maybe a client's objects.
    for (size_t i = 0; i < taken; ++i) turn[i] = Taken();
    for (EventBuffer& buffer : buffers) buffer.trim();
    hold.lock();
    --busy_;
    // The refresh is over once its last call has returned.
    if (refreshEnded && box.refreshGeneration.load(std::memory_order_relaxed) == endedGeneration)
      box.refreshing = false;
    if (box.open && !ended_ && (!box.events.empty() || !box.refresh.empty())) {
      try {
        ready_.push_back(&subscription);  // still scheduled, still held
        continue;
      } catch (const std::bad_alloc&) {
        // Unscheduled below; the next event published schedules it again.
      }
    }
    unschedule(subscription);
  }
}

void EventDelivery::unschedule(COPCEventSubscription& subscription) {
  mutex_.assertHeld();
  EventMailbox& box = subscription.mailbox(mutex_);
  std::deque<EventRecord> dropped;
  std::deque<EventRecord> droppedRefresh;
  if (!box.open || ended_) {
    dropped.swap(box.events);
    droppedRefresh.swap(box.refresh);
    box.refreshing = false;
  }
  box.scheduled = false;
  mutex_.unlock();
  dropped.clear();
  droppedRefresh.clear();
  subscription.ReleaseHold();  // may free a subscription its client has released
  mutex_.lock();
  // Counted out only after its hold is released: whoever waits for the
  // delivery to be idle then also finds a released subscription freed, with
  // the reference it held on its client's sink.
  if (--scheduled_ == 0) idle_.notify_all();
}

void EventDelivery::dropClientOf(COPCEventSubscription& failed) noexcept {
  HeldObjects<COPCEventSubscription> closed;
  {
    MutexLock hold(mutex_);
    // Released by its client meanwhile, or already found gone through
    // another subscription: nothing left to do.
    if (!failed.mailbox(mutex_).open) return;
    failed.noteClientGone(mutex_);
    const IUnknown* server = failed.server();
    try {
      closed.reserve(subscriptions_.size());
    } catch (const std::bad_alloc&) {
      // Closed all the same; their sinks go when the connection is released.
    }
    for (COPCEventSubscription* subscription : subscriptions_) {
      if (subscription->server() != server) continue;
      // Nothing more is queued for it; what waits is dropped by the thread
      // that serves it, or when it is released.
      subscription->mailbox(mutex_).open = false;
      if (closed.size() == closed.capacity()) continue;
      closed.add(*subscription);  // within the room reserved: cannot throw
    }
  }
  // Outside the mutex: releasing a sink may run the client's code.
  closed.VisitEachAndRelease([](COPCEventSubscription& subscription) { subscription.dropSink(); });
}

void EventDelivery::end(DWORD waitMs) noexcept {
  std::deque<COPCEventSubscription*> ready;
  {
    MutexLock hold(mutex_);
    ended_ = true;
    ready.swap(ready_);
    work_.notify_all();
  }
  // Subscriptions no thread serves: their events go and their holds with them.
  for (COPCEventSubscription* subscription : ready) {
    MutexLock hold(mutex_);
    unschedule(*subscription);
  }
  MutexLock hold(mutex_);
  if (threads_ == 0) return;
  // Never joined: at unload the system's loader lock, held here, is one every
  // ending thread must take.
  if (hold.waitFor(idle_, std::chrono::milliseconds(waitMs), [this] {
        mutex_.assertHeld();
        return threads_ == 0;
      })) {
    hold.unlock();
    Sleep(kThreadReturnMs);
  }
}

bool EventDelivery::waitIdle(DWORD waitMs) {
  MutexLock hold(mutex_);
  return hold.waitFor(idle_, std::chrono::milliseconds(waitMs), [this] {
    mutex_.assertHeld();
    return scheduled_ == 0;
  });
}

}  // namespace orv
