// Event subscriptions: creation and its revised values, the interfaces a
// subscription answers, IOPCEventSubscriptionMgt handed to the event-callback
// object, the IOPCEventSink connection point, who receives an event, and the
// life of a subscription and of its server object.
#include <gtest/gtest.h>

#include "core/boundary.h"
#include "events/event_subscription.h"
#include "events/events_fixture.h"

namespace orv::test {
namespace {

class SubscriptionTest : public EventsTest {};

// The five pairs run from zero through ordinary values to the largest DWORD. The answer is the
// same for each, so a client that asks for 1000 and 10 still gets 0 and 1 back and has to go by
// the revised values.
TEST_F(SubscriptionTest, RevisesEveryBufferTimeAndSizeToNoBufferingAndOneEvent) {
  IOPCEventServer* server = EventServer();
  const std::pair<DWORD, DWORD> requests[] = {{0, 0}, {0, 1}, {1000, 10}, {0xFFFFFFFF, 0xFFFFFFFF}, {1, 0}};
  for (const auto& [bufferTime, maxSize] : requests) {
    IUnknown* object = nullptr;
    // 77 is neither of the expected results, so an out-value that the call left unwritten would
    // fail the comparisons below.
    DWORD revisedTime = 77, revisedSize = 77;
    EXPECT_EQ(server->CreateEventSubscription(FALSE, bufferTime, maxSize, 5, IID_IOPCEventSubscriptionMgt,
                                              &object, &revisedTime, &revisedSize),
              S_OK);
    EXPECT_EQ(revisedTime, 0u);
    EXPECT_EQ(revisedSize, 1u);
    ASSERT_NE(object, nullptr);
    // A count of 0 shows that creation handed out the only reference. Each round thus ends its own
    // subscription before the next one starts.
    EXPECT_EQ(object->Release(), 0u);
  }
}

// Each call leaves out a different one of the three out-pointers: the object, the revised time,
// then the revised size. A refusal must leave neither a subscription in delivery nor a reference
// on the server object.
TEST_F(SubscriptionTest, NullOutPointersMakeNothing) {
  COPCServer* connection = nullptr;
  IOPCEventServer* server = EventServer(&connection);
  // Read after EventServer has taken its own references, so the comparison at the end sees only
  // what the refused calls added.
  const ULONG refs = connection->refCount();
  // Address 1 is only a marker and is never dereferenced. As it isn't null, finding null later
  // proves that the refused call wrote to the pointer.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  DWORD time = 7, size = 7;
  EXPECT_EQ(server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IUnknown, nullptr, &time, &size),
            E_INVALIDARG);
  EXPECT_EQ(server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IUnknown, &object, nullptr, &size),
            E_INVALIDARG);
  EXPECT_EQ(object, nullptr) << "the out-pointers present are cleared";
  EXPECT_EQ(server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IUnknown, &object, &time, nullptr),
            E_INVALIDARG);
  // time was passed to the first and the third call, so the 0 in place of 7 comes from a call that
  // was itself refused.
  EXPECT_EQ(time, 0u);
  EXPECT_FALSE(Events().delivery.anySubscription());
  EXPECT_EQ(connection->refCount(), refs);
}

// Asks for the server object's own interface, for the one a client's sink implements and for the
// second management interface. Creation has to fail as a whole when the new object can't answer
// the requested IID: null comes back, and nothing stays registered or referenced.
TEST_F(SubscriptionTest, AnInterfaceItDoesNotOfferLeavesNoSubscriptionBehind) {
  COPCServer* connection = nullptr;
  IOPCEventServer* server = EventServer(&connection);
  const ULONG refs = connection->refCount();
  for (const IID* iid : {&IID_IOPCEventServer, &IID_IOPCEventSink, &IID_IOPCEventSubscriptionMgt2}) {
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    DWORD time = 7, size = 7;
    EXPECT_EQ(server->CreateEventSubscription(TRUE, 0, 0, 1, *iid, &object, &time, &size), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
  // Checked once after the loop, so a subscription or reference left by any of the three attempts
  // would show here.
  EXPECT_FALSE(Events().delivery.anySubscription());
  EXPECT_EQ(connection->refCount(), refs) << "nor a reference on the server object";
}

// Follows the reference count through its whole life: 1 after creation, 3 while the management and
// container pointers are held, 1 again when the inner block ends, and 0 after the last Release.
TEST_F(SubscriptionTest, AnswersItsThreeInterfacesOnOneCount) {
  IOPCEventServer* server = EventServer();
  IUnknown* object = nullptr;
  DWORD time = 0, size = 0;
  ASSERT_EQ(
      server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IOPCEventSubscriptionMgt, &object, &time, &size),
      S_OK);
  // The cast starts from what the IUnknown query answers, because object itself points to the
  // management interface. The ComPtr that QueryAs returns is gone at the end of this statement, so
  // subscription is a borrowed pointer, valid only while object keeps its reference.
  auto* subscription = static_cast<COPCEventSubscription*>(QueryAs<IUnknown>(object, IID_IUnknown).get());
  EXPECT_EQ(subscription->refCount(), 1u) << "the management object is one of the subscription's references";
  {
    ComPtr<IOPCEventSubscriptionMgt> management =
        QueryAs<IOPCEventSubscriptionMgt>(object, IID_IOPCEventSubscriptionMgt);
    EXPECT_EQ(static_cast<void*>(management.get()), static_cast<void*>(object)) << "made once";
    ComPtr<IConnectionPointContainer> container =
        QueryAs<IConnectionPointContainer>(object, IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    EXPECT_EQ(QueryAs<IUnknown>(container.get(), IID_IUnknown).get(), static_cast<IUnknown*>(container.get()))
        << "the container answers IUnknown itself";
    // Three references: object's from creation, management's and container's. The temporary
    // pointer of the IUnknown check above has already been released and doesn't count.
    EXPECT_EQ(subscription->refCount(), 3u);
    // A refused query must set its out-pointer to null, which only a start value other than null
    // can show.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IOPCEventServer, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  }
  // The inner block has released its two pointers, so this gives up the creation reference, the
  // last one.
  EXPECT_EQ(object->Release(), 0u);
}

// The two error codes tell how far a call got: E_NOTIMPL is the answer of the callback object,
// E_INVALIDARG means the call was stopped at a missing out-pointer. This test installs no callback
// object of its own.
TEST_F(SubscriptionTest, ManagementGoesToTheCallbackObjectAndChangesNothing) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 21);
  IOPCEventSubscriptionMgt& m = *s.management.get();
  DWORD n = 0, low = 0, high = 0, areas = 0, sources = 0, type = 0;
  DWORD* ids = nullptr;
  LPWSTR* areaList = nullptr;
  LPWSTR* sourceList = nullptr;
  BOOL active = FALSE;
  DWORD time = 0, size = 0;
  OPCHANDLE handle = 0;
  // Counts of 0 with null arrays are valid arguments, so the call is passed on and isn't refused
  // for its missing arrays.
  EXPECT_EQ(m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 1, 1000, 0, nullptr, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(m.GetFilter(&type, &n, &ids, &low, &high, &areas, &areaList, &sources, &sourceList), E_NOTIMPL);
  EXPECT_EQ(m.SelectReturnedAttributes(1, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(m.GetReturnedAttributes(1, &n, &ids), E_NOTIMPL);
  EXPECT_EQ(m.Refresh(1), E_NOTIMPL);
  EXPECT_EQ(m.CancelRefresh(1), E_NOTIMPL);
  EXPECT_EQ(m.GetState(&active, &time, &size, &handle), E_NOTIMPL);
  // The three null in-pointers are optional and don't stop the call. 99 asks for a new client
  // handle, which the event at the end of the test must not carry.
  EXPECT_EQ(m.SetState(nullptr, nullptr, nullptr, 99, &time, &size), E_NOTIMPL);
  // Required out-pointers are checked before the object is called.
  EXPECT_EQ(m.GetReturnedAttributes(1, &n, nullptr), E_INVALIDARG);
  EXPECT_EQ(m.GetReturnedAttributes(1, nullptr, &ids), E_INVALIDARG);
  EXPECT_EQ(m.GetState(nullptr, &time, &size, &handle), E_INVALIDARG);
  EXPECT_EQ(m.GetState(&active, &time, &size, nullptr), E_INVALIDARG);
  EXPECT_EQ(m.GetFilter(&type, &n, &ids, &low, &high, &areas, nullptr, &sources, &sourceList), E_INVALIDARG);
  EXPECT_EQ(m.SetState(nullptr, nullptr, nullptr, 99, nullptr, &size), E_INVALIDARG);

  UserAEMessage(OLESTR("after SetState"), 1);
  ASSERT_TRUE(s.sink->WaitFor(1));
  EXPECT_EQ(s.sink->events()[0].subscription, 21u) << "the client handle given at creation";
}

// A host object that counts the filter and attribute selections reaching it.
class CountingSelections : public CQzAExCallback {
 public:
  // The counter is borrowed, so it must outlive every call that can reach this object. Both
  // overrides raise the same counter and never look at their arguments, so even a wrong count or
  // array does no harm here.
  explicit CountingSelections(std::atomic<int>& calls) : calls_(calls) {}
  HRESULT STDMETHODCALLTYPE SetEventSubscriptionFilter(DWORD, DWORD, DWORD*, DWORD, DWORD, DWORD, LPWSTR*,
                                                       DWORD, LPWSTR*) override {
    return ++calls_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE SelectEventSubscriptionReturnedAttributes(DWORD, DWORD, DWORD*) override {
    return ++calls_, S_OK;
  }

 private:
  std::atomic<int>& calls_;
};

// Each count of the client's elements: above the limit (with an array of
// one element, as a lying client passes it), or without its array, it is
// refused before the host's object, which would read past the array.
TEST_F(SubscriptionTest, CountsAboveTheLimitAndMissingArraysNeverReachTheObject) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(SetAEServerCallback(0, new CountingSelections(calls)));
  Subscription s = Subscribe(EventServer(), 1, false);
  IOPCEventSubscriptionMgt& m = *s.management.get();
  DWORD categories[] = {1};
  WCHAR text[] = OLESTR("Area1");
  LPWSTR names[] = {text};
  // Which count is set (the others 0) and whether its array is given.
  const std::function<HRESULT(DWORD, bool)> calls_with_count[] = {
      [&](DWORD n, bool given) {
        return m.SetFilter(OPC_ALL_EVENTS, n, given ? categories : nullptr, 1, 1000, 0, nullptr, 0, nullptr);
      },
      [&](DWORD n, bool given) {
        return m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 1, 1000, n, given ? names : nullptr, 0, nullptr);
      },
      [&](DWORD n, bool given) {
        return m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 1, 1000, 0, nullptr, n, given ? names : nullptr);
      },
      [&](DWORD n, bool given) { return m.SelectReturnedAttributes(2, n, given ? categories : nullptr); },
  };
  int index = 0;
  // Four calls with three excessive counts and one missing array each make 16 refusals, and the
  // host's counter must still be 0 after them.
  for (const auto& call : calls_with_count) {
    // The first value is the smallest one refused, the last the largest a DWORD can hold, where a
    // size computed from the count could overflow.
    for (DWORD count : {kMaxCountPerCall + 1, DWORD{100'000'000}, DWORD{0xFFFFFFFF}})
      EXPECT_EQ(call(count, true), E_INVALIDARG) << "call " << index << " count " << count;
    // A count of 1 is within the limit, so only the null array can be the reason for this refusal.
    EXPECT_EQ(call(1, false), E_INVALIDARG) << "call " << index << " without its array";
    ++index;
  }
  EXPECT_EQ(calls.load(), 0);
  // The same four calls with valid arguments, a count of 0 without an array and a count of 1 with
  // one, do reach the object: 4 x 2 = 8 calls. This shows that the 0 above didn't come from an
  // object that was never called.
  for (const auto& call : calls_with_count) {
    EXPECT_EQ(call(0, false), S_OK);
    EXPECT_EQ(call(1, true), S_OK);
  }
  EXPECT_EQ(calls.load(), 8);
}

// A host object that keeps one subscription state for every subscription.
class StatefulEvents : public CQzAExCallback {
 public:
  // A null active leaves the stored flag as it was, while the handle is replaced on every call.
  // The requested time and size are ignored. The revised pointers are written without a check, so
  // the caller must have refused null ones before.
  HRESULT STDMETHODCALLTYPE SetEventSubscriptionState(BOOL* active, DWORD*, DWORD*, OPCHANDLE handle,
                                                      DWORD* revisedTime, DWORD* revisedSize) override {
    if (active != nullptr) active_ = *active;
    handle_ = handle;
    *revisedTime = 0;
    *revisedSize = 1;
    return S_OK;
  }
  // Writes all four out-values unconditionally and so relies on the null checks made before the
  // object is called.
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionState(BOOL* active, DWORD* time, DWORD* size,
                                                      OPCHANDLE* handle) override {
    *active = active_;
    *time = 0;
    *size = 1;
    *handle = handle_;
    return S_OK;
  }

 private:
  std::atomic<BOOL> active_{TRUE};
  std::atomic<OPCHANDLE> handle_{0};
};

// Keeps the host's idea of the state apart from delivery. The host stores handle 99 and inactive,
// and GetState reports both, yet the next event arrives and still carries 21 from creation.
TEST_F(SubscriptionTest, EventsCarryTheCreationHandleWhateverTheHostSays) {
  ASSERT_TRUE(SetAEServerCallback(0, new StatefulEvents));
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 21);
  BOOL inactive = FALSE;
  DWORD time = 5, size = 5;
  ASSERT_EQ(s.management->SetState(&inactive, nullptr, nullptr, 99, &time, &size), S_OK);
  // Starts as the opposite of what is expected, so the FALSE checked below must have come from the
  // host's object.
  BOOL active = TRUE;
  OPCHANDLE handle = 0;
  ASSERT_EQ(s.management->GetState(&active, &time, &size, &handle), S_OK);
  EXPECT_EQ(handle, 99u);
  EXPECT_FALSE(active);

  UserAEMessage(OLESTR("still delivered"), 1);
  ASSERT_TRUE(s.sink->WaitFor(1));
  EXPECT_EQ(s.sink->events()[0].subscription, 21u);
  EXPECT_EQ(s.sink->events()[0].message, Text(OLESTR("still delivered")))
      << "an inactive subscription receives";
}

TEST_F(SubscriptionTest, ConnectionPointTakesOneEventSink) {
  IOPCEventServer* server = EventServer();
  // With false no sink is advised, which leaves the single place free. Otherwise the first Advise
  // below would already meet the limit.
  Subscription s = Subscribe(server, 1, false);
  ComPtr<IConnectionPointContainer> container =
      QueryAs<IConnectionPointContainer>(s.object.get(), IID_IConnectionPointContainer);
  IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &point), E_NOINTERFACE);
  ASSERT_EQ(container->FindConnectionPoint(IID_IOPCEventSink, &point), S_OK);
  // Takes over the reference that the successful find returned, so point can be used as a plain
  // pointer until held goes out of scope.
  ComPtr<IConnectionPoint> held = ComPtr<IConnectionPoint>::Adopt(point);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IOPCEventSink));

  ComPtr<RecordingSink> first = RecordingSink::Make(), second = RecordingSink::Make();
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(first.get(), &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(point->Advise(second.get(), &cookie), CONNECT_E_ADVISELIMIT);
  // Cookie 2 was never given out, and trying it must not disturb the first sink, whose own cookie
  // still works on the next line. The same cookie is refused once it has been used up.
  EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(1), S_OK);
  EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
}

// Compares three states: a sink still advised, no sink ever advised, and a sink advised and then
// taken away.
TEST_F(SubscriptionTest, OnlySubscriptionsWithAnAdvisedSinkReceive) {
  IOPCEventServer* server = EventServer();
  Subscription receiving = Subscribe(server, 1);
  Subscription noContainer = Subscribe(server, 2, false);
  Subscription unadvised = Subscribe(server, 3);
  // The connection point gives its sink cookie 1, so the number can be written here without having
  // been kept.
  ASSERT_EQ(unadvised.point->Unadvise(1), S_OK);
  UserAEMessage(OLESTR("one"), 10);
  ASSERT_TRUE(receiving.sink->WaitFor(1));
  // Waiting for one sink says nothing about the others. Only when delivery is idle does a count of
  // 0 mean that no event was sent, rather than not yet sent.
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(unadvised.sink->count(), 0u);

  // A released subscription receives no later event; the others go on.
  RecordingSink* releasedSink = receiving.sink.get();
  // Holds the sink after its subscription is gone. Without it, releasedSink could point to a
  // destroyed object when its count is read below.
  ComPtr<RecordingSink> keep = receiving.sink;
  receiving = Subscription();
  // Made after the first message, so its first event has to be the second message.
  Subscription other = Subscribe(server, 4);
  UserAEMessage(OLESTR("two"), 10);
  ASSERT_TRUE(other.sink->WaitFor(1));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(releasedSink->count(), 1u);
  EXPECT_EQ(other.sink->events()[0].message, Text(OLESTR("two")));
}

// Two subscriptions of one client and one of another get the same message. The content must be
// equal in all three, and only the client handle differs.
TEST_F(SubscriptionTest, EachSubscriptionOfEveryClientReceivesItsOwnCopy) {
  IOPCEventServer* a = EventServer();
  IOPCEventServer* b = EventServer();
  Subscription s1 = Subscribe(a, 11), s2 = Subscribe(a, 12), s3 = Subscribe(b, 13);
  ASSERT_TRUE(UserAEMessage(OLESTR("Pump 3 started"), 250));
  for (Subscription* s : {&s1, &s2, &s3}) {
    ASSERT_TRUE(s->sink->WaitFor(1));
    const ReceivedEvent e = s->sink->events()[0];
    EXPECT_EQ(e.subscription, s == &s1 ? 11u : s == &s2 ? 12u : 13u);
    EXPECT_EQ(e.count, 1u);
    EXPECT_FALSE(e.refresh);
    EXPECT_FALSE(e.lastRefresh);
    EXPECT_EQ(e.source, Text(OLESTR("User Message")));
    EXPECT_EQ(e.message, Text(OLESTR("Pump 3 started")));
    EXPECT_EQ(e.severity, 250u);
    EXPECT_EQ(e.eventType, static_cast<DWORD>(OPC_SIMPLE_EVENT));
    EXPECT_EQ(e.category, 1u);
    // Condition and subcondition belong to condition events and the actor to tracking events, so a
    // simple event leaves all three empty.
    EXPECT_EQ(e.condition, Text());
    EXPECT_EQ(e.subcondition, Text());
    EXPECT_EQ(e.actor, Text());
    EXPECT_TRUE(e.attributes.empty());
    EXPECT_TRUE(e.nullAttributesWhenNone);
    EXPECT_TRUE(e.inOneBlock);
    EXPECT_FALSE(e.lockHeld);
  }
}

// The subscription holds a reference on its server object. The connection count must therefore
// stay at 1 after the client has dropped everything else, and reach 0 only when the subscription
// goes.
TEST_F(SubscriptionTest, ASubscriptionKeepsItsServerObjectAlive) {
  COPCServer* connection = nullptr;
  IOPCEventServer* server = EventServer(&connection);
  Subscription s = Subscribe(server, 8);
  // The client lets go of every reference to the server object itself.
  ReleaseHeldInterfaces();
  // connection is a plain pointer whose own references were just released. It can still be used
  // here because the subscription keeps the object alive.
  Disconnect(connection);
  EXPECT_EQ(NumbrClientConnections(), 1) << "the connection lives while its subscription does";

  BOOL active;
  DWORD time, size;
  OPCHANDLE handle;
  EXPECT_EQ(s.management->GetState(&active, &time, &size, &handle), E_NOTIMPL);
  UserAEMessage(OLESTR("late"), 1);
  ASSERT_TRUE(s.sink->WaitFor(1));

  // Drops the last references. The connection count falls within this statement and is checked
  // without waiting, while the end of the servers may come later and is waited for.
  s = Subscription();
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_TRUE(WaitUntil(AllServersEnded));
}

}  // namespace
}  // namespace orv::test
