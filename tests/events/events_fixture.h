// A serving library with alarms and events as at load: the default
// event-callback object installed, the built-in alarms on, an empty address
// space, the default vendor text. Tests connect clients, make subscriptions
// and advise recording sinks; after each test every delivery has ended.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "events/event_service.h"
#include "host/host_fixture.h"
#include "orvane/opc.h"
#include "orvane/orvane_events.h"
#include "server/serving_fixture.h"
#include "tagdb/test_values.h"

namespace orv::test {

using Text = std::basic_string<WCHAR>;

inline Text TextOrNull(const WCHAR* text) {
  return text != nullptr ? Text(text) : Text(OLESTR("<null>"));
}

// One event as a sink received it, copied out of the block.
struct ReceivedEvent {
  OPCHANDLE subscription = 0;
  BOOL refresh = TRUE;
  BOOL lastRefresh = TRUE;
  DWORD count = 0;
  WORD changeMask = 0;
  WORD newState = 0;
  Text source, message, condition, subcondition, actor;
  FILETIME time{};
  FILETIME activeTime{};
  DWORD eventType = 0;
  DWORD category = 0;
  DWORD severity = 0;
  WORD quality = 0;
  WORD reserved = 0xFFFF;
  BOOL ackRequired = TRUE;
  DWORD cookie = 0;
  std::vector<Value> attributes;
  bool nullAttributesWhenNone = false;
  // Every text and value inside the one block, each VARIANT 8-aligned.
  bool inOneBlock = false;
  bool lockHeld = true;  // the global lock, held by the delivering thread
};

inline size_t TextBytes(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return (n + 1) * sizeof(WCHAR);
}

// Whether the event lies in one block, as the library packs it: the
// structure, then the attribute VARIANTs (8-aligned), then the five texts,
// back to back.
inline bool PackedInOneBlock(const ONEVENTSTRUCT& event) {
  const auto* next = reinterpret_cast<const unsigned char*>(&event) + sizeof(ONEVENTSTRUCT);
  if (event.dwNumEventAttrs != 0) {
    if (reinterpret_cast<const unsigned char*>(event.pEventAttributes) != next ||
        reinterpret_cast<uintptr_t>(event.pEventAttributes) % alignof(VARIANT) != 0)
      return false;
    next += event.dwNumEventAttrs * sizeof(VARIANT);
  } else if (event.pEventAttributes != nullptr) {
    return false;
  }
  for (const WCHAR* text :
       {event.szSource, event.szMessage, event.szConditionName, event.szSubconditionName, event.szActorID}) {
    if (reinterpret_cast<const unsigned char*>(text) != next) return false;
    next += TextBytes(text);
  }
  return true;
}

inline ReceivedEvent Copy(OPCHANDLE handle, BOOL refresh, BOOL lastRefresh, DWORD count,
                          const ONEVENTSTRUCT& e) {
  ReceivedEvent r;
  r.subscription = handle;
  r.refresh = refresh;
  r.lastRefresh = lastRefresh;
  r.count = count;
  r.changeMask = e.wChangeMask;
  r.newState = e.wNewState;
  r.source = TextOrNull(e.szSource);
  r.message = TextOrNull(e.szMessage);
  r.condition = TextOrNull(e.szConditionName);
  r.subcondition = TextOrNull(e.szSubconditionName);
  r.actor = TextOrNull(e.szActorID);
  r.time = e.ftTime;
  r.activeTime = e.ftActiveTime;
  r.eventType = e.dwEventType;
  r.category = e.dwEventCategory;
  r.severity = e.dwSeverity;
  r.quality = e.wQuality;
  r.reserved = e.wReserved;
  r.ackRequired = e.bAckRequired;
  r.cookie = e.dwCookie;
  r.nullAttributesWhenNone = e.dwNumEventAttrs != 0 || e.pEventAttributes == nullptr;
  for (DWORD i = 0; i < e.dwNumEventAttrs; ++i) {
    Value value;
    VariantCopy(value.out(), &e.pEventAttributes[i]);
    r.attributes.push_back(value);
  }
  r.inOneBlock = PackedInOneBlock(e);
  r.lockHeld = Library().lock.heldByCurrentThread();
  return r;
}

// A client's IOPCEventSink that records every event. `reaction`, when set
// before the sink is advised, runs inside OnEvent (on the delivering thread)
// before the event is recorded. OnEvent answers `result`.
class RecordingSink final : public IOPCEventSink {
 public:
  static ComPtr<RecordingSink> Make() { return ComPtr<RecordingSink>(new RecordingSink); }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCEventSink)) {
      AddRef();
      *ppv = static_cast<IOPCEventSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    if (beforeRelease) beforeRelease();
    const ULONG remaining = --refs_;
    if (remaining == 0) delete this;
    return remaining;
  }

  STDMETHOD(OnEvent)
  (OPCHANDLE hClientSubscription, BOOL bRefresh, BOOL bLastRefresh, DWORD dwCount,
   ONEVENTSTRUCT* pEvents) override {
    if (dwCount == 0) {
      // A call with no event (the end of an empty refresh).
      std::lock_guard<std::mutex> hold(mutex_);
      emptyCalls_.push_back({hClientSubscription, bRefresh, bLastRefresh, 0});
      changed_.notify_all();
      return result.load();
    }
    for (DWORD i = 0; i < dwCount; ++i) {
      ReceivedEvent event = Copy(hClientSubscription, bRefresh, bLastRefresh, dwCount, pEvents[i]);
      // First, so that a test that saw the event counted knows the reaction is over.
      if (reaction) reaction(event);
      {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back(event);
      }
      changed_.notify_all();
    }
    return result.load();
  }

  std::vector<ReceivedEvent> events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.size();
  }
  // The calls that carried no event, as (handle, refresh, last, 0).
  std::vector<ReceivedEvent> emptyCalls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ReceivedEvent> calls;
    for (const EmptyCall& c : emptyCalls_) {
      ReceivedEvent e;
      e.subscription = c.handle;
      e.refresh = c.refresh;
      e.lastRefresh = c.last;
      e.count = c.count;
      calls.push_back(e);
    }
    return calls;
  }
  bool WaitForEmptyCall(int timeoutMs = 10000) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return !emptyCalls_.empty(); });
  }
  // Waits, at most `timeoutMs`, until `n` events have arrived.
  bool WaitFor(size_t n, int timeoutMs = 10000) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return events_.size() >= n; });
  }

  // The references held on the sink, the caller's own among them.
  ULONG references() const { return refs_.load(); }

  std::function<void(const ReceivedEvent&)> reaction;
  // Runs at the start of every Release (set while no other thread holds it).
  std::function<void()> beforeRelease;
  std::atomic<HRESULT> result{S_OK};

 private:
  RecordingSink() = default;
  ~RecordingSink() = default;

  std::atomic<ULONG> refs_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedEvent> events_;
  struct EmptyCall {
    OPCHANDLE handle;
    BOOL refresh;
    BOOL last;
    DWORD count;
  };
  std::vector<EmptyCall> emptyCalls_;
};

// Holds a sink's first OnEvent (PassOrWait from its reaction) until the test
// lets it go on; later calls pass.
struct Gate {
  std::promise<void> entered;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> first{true};
  void PassOrWait() {
    if (!first.exchange(false)) return;
    entered.set_value();
    opened.wait();
  }
};

// One subscription as its client holds it.
struct Subscription {
  ComPtr<IUnknown> object;
  ComPtr<IOPCEventSubscriptionMgt> management;
  ComPtr<IConnectionPoint> point;
  ComPtr<RecordingSink> sink;
};

template <typename T>
ComPtr<T> QueryAs(IUnknown* object, REFIID iid) {
  void* p = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &p))) return ComPtr<T>();
  return ComPtr<T>::Adopt(static_cast<T*>(p));
}

inline void ResetEvents() {
  ResetLibraryState();
  {
    LockGuard guard(Library().lock);
    Events().conditions.clear();
  }
  EXPECT_TRUE(SetAEServerCallback(0, new CQzAExCallback));
}

class EventsTest : public ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    ResetEvents();
    Init(kApartmentModel, 100);
  }

  void TearDown() override {
    EXPECT_TRUE(Events().delivery.waitIdle(10000)) << "deliveries still running";
    held_.clear();
    ResetEvents();
    ServingTest::TearDown();
  }

  // A new client connection's IOPCEventServer; the fixture holds it.
  IOPCEventServer* EventServer(COPCServer** connection = nullptr) {
    COPCServer* server = Connect();
    if (connection != nullptr) *connection = server;
    ComPtr<IOPCEventServer> eventServer = QueryAs<IOPCEventServer>(server, IID_IOPCEventServer);
    EXPECT_TRUE(eventServer);
    held_.push_back(ComPtr<IUnknown>(eventServer.get()));
    return eventServer.get();
  }

  // Lets go of the event servers EventServer handed out.
  void ReleaseHeldInterfaces() { held_.clear(); }

  // A subscription of `server` with client handle `handle` and, when
  // `advise`, a recording sink advised on its connection point.
  static Subscription Subscribe(IOPCEventServer* server, OPCHANDLE handle, bool advise = true,
                                std::function<void(const ReceivedEvent&)> reaction = nullptr) {
    Subscription s;
    IUnknown* object = nullptr;
    DWORD bufferTime = 0, maxSize = 0;
    EXPECT_EQ(
        server->CreateEventSubscription(TRUE, 0, 0, handle, IID_IUnknown, &object, &bufferTime, &maxSize),
        S_OK);
    s.object = ComPtr<IUnknown>::Adopt(object);
    s.management = QueryAs<IOPCEventSubscriptionMgt>(object, IID_IOPCEventSubscriptionMgt);
    if (!advise) return s;
    ComPtr<IConnectionPointContainer> container =
        QueryAs<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IOPCEventSink, &point), S_OK);
    s.point = ComPtr<IConnectionPoint>::Adopt(point);
    s.sink = RecordingSink::Make();
    s.sink->reaction = std::move(reaction);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(s.sink.get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    return s;
  }

 private:
  std::vector<ComPtr<IUnknown>> held_;
};

}  // namespace orv::test
