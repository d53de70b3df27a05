/*
 * Implements one client subscription, from its creation through the delivery of events to its end.
 * Create builds the settings and the object, gets the client its interface and registers the
 * subscription with event delivery; deliver and deliverEvents then pack records and call the
 * client's sink; retire undoes the registration and drops the client's hold. The management calls
 * go to the installed event-callback object, whose methods take no subscription argument.
 * InCallScope therefore notes the subscription in a thread-local pointer, which InCall() returns
 * while the call runs.
 */
#include "events/event_subscription.h"

#include <new>
#include <optional>
#include <utility>

#include "core/boundary.h"
#include "core/client_results.h"
#include "core/trace.h"
#include "events/event_service.h"
#include "platform/any_thread_interface.h"

namespace {

using orv::Events;

// Hands the call to the installed event-callback object.
template <typename Call>
HRESULT Forward(Call&& call) {
  return orv::CallInstalled(Events().callbacks, std::forward<Call>(call));
}

// One pointer for each thread, so calls on different subscriptions can run at the same time
// without seeing each other's. Null outside a forwarded call.
thread_local COPCEventSubscription* tInCall = nullptr;

// Makes `subscription` the calling thread's InCall() for one forwarded call.
class InCallScope {
 public:
  // Keeps the earlier value because calls can nest: if the callback object, called for
  // subscription A, calls into B on the same thread, leaving B makes A current again, not null.
  explicit InCallScope(COPCEventSubscription& subscription) noexcept
      : previous_(std::exchange(tInCall, &subscription)) {}
  ~InCallScope() { tInCall = previous_; }
  InCallScope(const InCallScope&) = delete;
  InCallScope& operator=(const InCallScope&) = delete;

 private:
  COPCEventSubscription* previous_;
};

}  // namespace

// Meant for the callback object while it handles a management call. The pointer carries no
// reference, and on another thread, or after the call has returned, it is not the one expected.
COPCEventSubscription* COPCEventSubscription::InCall() noexcept {
  return tInCall;
}

// --- CIOPCEventSubscriptionMgt --------------------------------------------

STDMETHODIMP CIOPCEventSubscriptionMgt::SetFilter(DWORD dwEventType, DWORD dwNumCategories,
                                                  DWORD* pdwEventCategories, DWORD dwLowSeverity,
                                                  DWORD dwHighSeverity, DWORD dwNumAreas, LPWSTR* pszAreaList,
                                                  DWORD dwNumSources, LPWSTR* pszSourceList) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "SetFilter", [&]() -> HRESULT {
    // Three independent counted arrays; one that is refused ends the call before the callback
    // object sees part of a filter.
    if (!orv::CountedArraysGiven(dwNumCategories, pdwEventCategories) ||
        !orv::CountedArraysGiven(dwNumAreas, pszAreaList) ||
        !orv::CountedArraysGiven(dwNumSources, pszSourceList))
      return E_INVALIDARG;
    // Has to be a named object: an unnamed temporary would end with this statement and restore the
    // pointer before Forward runs.
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) {
      return callback.SetEventSubscriptionFilter(dwEventType, dwNumCategories, pdwEventCategories,
                                                 dwLowSeverity, dwHighSeverity, dwNumAreas, pszAreaList,
                                                 dwNumSources, pszSourceList);
    });
  });
}

STDMETHODIMP CIOPCEventSubscriptionMgt::GetFilter(DWORD* pdwEventType, DWORD* pdwNumCategories,
                                                  DWORD** ppdwEventCategories, DWORD* pdwLowSeverity,
                                                  DWORD* pdwHighSeverity, DWORD* pdwNumAreas,
                                                  LPWSTR** ppszAreaList, DWORD* pdwNumSources,
                                                  LPWSTR** ppszSourceList) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "GetFilter", [&]() -> HRESULT {
    // All nine pointers are required; a client that wants only part of the filter must still
    // supply the rest.
    if (!orv::ClearOutputs(pdwEventType, pdwNumCategories, ppdwEventCategories, pdwLowSeverity,
                           pdwHighSeverity, pdwNumAreas, ppszAreaList, pdwNumSources, ppszSourceList))
      return E_INVALIDARG;
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) {
      return callback.GetEventSubscriptionFilter(pdwEventType, pdwNumCategories, ppdwEventCategories,
                                                 pdwLowSeverity, pdwHighSeverity, pdwNumAreas, ppszAreaList,
                                                 pdwNumSources, ppszSourceList);
    });
  });
}

// The selection is made per event category, matching deliverEvents, which looks up the attributes
// to send by the record's category.
STDMETHODIMP CIOPCEventSubscriptionMgt::SelectReturnedAttributes(DWORD dwEventCategory, DWORD dwCount,
                                                                 DWORD* dwAttributeIDs) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "SelectReturnedAttributes", [&]() -> HRESULT {
    if (!orv::CountedArraysGiven(dwCount, dwAttributeIDs)) return E_INVALIDARG;
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) {
      return callback.SelectEventSubscriptionReturnedAttributes(dwEventCategory, dwCount, dwAttributeIDs);
    });
  });
}

STDMETHODIMP CIOPCEventSubscriptionMgt::GetReturnedAttributes(DWORD dwEventCategory, DWORD* pdwCount,
                                                              DWORD** ppdwAttributeIDs) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "GetReturnedAttributes", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, ppdwAttributeIDs)) return E_INVALIDARG;
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) {
      return callback.GetEventSubscriptionReturnedAttributes(dwEventCategory, pdwCount, ppdwAttributeIDs);
    });
  });
}

// The connection cookie is not checked here; sinkCookie() gives the value a valid one can be
// compared with. The same holds for CancelRefresh.
STDMETHODIMP CIOPCEventSubscriptionMgt::Refresh(DWORD dwConnection) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "Refresh", [&]() -> HRESULT {
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) { return callback.RefreshEventSubscription(dwConnection); });
  });
}

STDMETHODIMP CIOPCEventSubscriptionMgt::CancelRefresh(DWORD dwConnection) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "CancelRefresh", [&]() -> HRESULT {
    const InCallScope inCall(owner());
    return Forward(
        [&](CQzAExCallback& callback) { return callback.CancelEventSubscriptionRefresh(dwConnection); });
  });
}

STDMETHODIMP CIOPCEventSubscriptionMgt::GetState(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                                                 OPCHANDLE* phClientSubscription) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "GetState", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pbActive, pdwBufferTime, pdwMaxSize, phClientSubscription)) return E_INVALIDARG;
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) {
      return callback.GetEventSubscriptionState(pbActive, pdwBufferTime, pdwMaxSize, phClientSubscription);
    });
  });
}

STDMETHODIMP CIOPCEventSubscriptionMgt::SetState(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                                                 OPCHANDLE hClientSubscription, DWORD* pdwRevisedBufferTime,
                                                 DWORD* pdwRevisedMaxSize) {
  return orv::TracedCall("IOPCEventSubscriptionMgt", "SetState", [&]() -> HRESULT {
    // Only the two revised values are outputs. pbActive, pdwBufferTime and pdwMaxSize are inputs
    // although they are pointers: clearing them would overwrite the client's request, and they are
    // handed on even when null.
    if (!orv::ClearOutputs(pdwRevisedBufferTime, pdwRevisedMaxSize)) return E_INVALIDARG;
    const InCallScope inCall(owner());
    return Forward([&](CQzAExCallback& callback) {
      return callback.SetEventSubscriptionState(pbActive, pdwBufferTime, pdwMaxSize, hClientSubscription,
                                                pdwRevisedBufferTime, pdwRevisedMaxSize);
    });
  });
}

// --- CIOPCEventConnectionContainer ----------------------------------------

CIOPCEventConnectionContainer::CIOPCEventConnectionContainer(COPCEventSubscription& owner) noexcept
    : ConnectionPointContainer(owner, IID_IOPCEventSink) {}

// --- COPCEventSubscription -------------------------------------------------

COPCEventSubscription::COPCEventSubscription(IUnknown& server, orv::ClientGoneNotice clientGone,
                                             orv::Settings settings) noexcept
    : server_(&server), clientGone_(clientGone) {
  // Set before Create registers the subscription with delivery, so a delivery finds settings from
  // the start.
  mailbox_.settings = std::move(settings);
  // This reference keeps the server object alive for as long as the subscription is in use; retire
  // gives it back.
  server_->AddRef();
  AddHold();  // the client's, until its last Release
}

// Does not release the server object: retire has already taken server_ and does that itself, after
// the hold is gone.
COPCEventSubscription::~COPCEventSubscription() {
  // The management object first, then the container with its point (which
  // releases the sink, the client's code: no lock is held here).
  management_.reset();
  container_.reset();
}

// The order is settings, object, interface, registration. Running out of memory in the first two
// gives E_FAIL, in the registration E_OUTOFMEMORY; a failed QueryInterface passes its own code on.
HRESULT COPCEventSubscription::Create(IUnknown& server, orv::ClientGoneNotice clientGone, BOOL active,
                                      OPCHANDLE clientHandle, REFIID riid, void** ppv) noexcept {
  *ppv = nullptr;
  orv::Settings settings;
  // The function is noexcept, so a std::bad_alloc that left it would end the process. The same
  // goes for the registration below.
  try {
    auto made = std::make_shared<orv::SubscriptionSettings>();
    made->active = active;
    made->clientHandle = clientHandle;
    // Read once, so it tells which kind of callback object was installed when the subscription was
    // made.
    made->stateKept = Events().callbacks.builtInInstalled();
    settings = std::move(made);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  auto* subscription = new (std::nothrow) COPCEventSubscription(server, clientGone, std::move(settings));
  if (subscription == nullptr) return E_FAIL;
  const HRESULT hr = subscription->QueryInterface(riid, ppv);
  if (FAILED(hr)) {
    // Also gives back the server reference the constructor took. The subscription must not be
    // touched after this.
    subscription->retire();  // never referenced: it goes at once
    return hr;
  }
  try {
    // Comes last, so that events can reach the subscription only once the client has its
    // interface.
    Events().delivery.add(*subscription);
  } catch (const std::bad_alloc&) {
    // Drops the reference QueryInterface gave, the only one, and nulls the client's pointer in the
    // same step. The cast from void* holds for whichever interface was asked for, since each COM
    // interface begins with IUnknown's methods.
    static_cast<IUnknown*>(std::exchange(*ppv, nullptr))->Release();
    return E_OUTOFMEMORY;
  }
  return hr;
}

STDMETHODIMP COPCEventSubscription::QueryInterface(REFIID riid, void** ppv) {
  return orv::TracedQueryInterface("subscription", riid, [&]() -> HRESULT {
    // The management object and the connection container are made when first asked for. That is
    // why the code below uses container_.existing() and has to expect null.
    static const orv::InterfaceEntry<COPCEventSubscription> kInterfaces[] = {
        {&IID_IUnknown, orv::SelfAs<COPCEventSubscription, IUnknown>},
        {&IID_IOPCEventSubscriptionMgt, orv::MadeOnRequest<COPCEventSubscription, CIOPCEventSubscriptionMgt,
                                                           &COPCEventSubscription::management_>},
        {&IID_IConnectionPointContainer,
         orv::MadeOnRequest<COPCEventSubscription, CIOPCEventConnectionContainer,
                            &COPCEventSubscription::container_>},
    };
    return orv::QueryInterfaceFrom(*this, kInterfaces, riid, ppv, E_OUTOFMEMORY);
  });
}

// The order matters. Delivery lets go of the subscription first; server_ is moved to a local
// because ReleaseHold may delete this object, after which no member can be read.
void COPCEventSubscription::retire() noexcept {
  Events().delivery.remove(*this);
  IUnknown* server = std::exchange(server_, nullptr);
  ReleaseHold();  // the client's hold: frees the subscription unless a delivery holds it
  // Last: this may end the client's connection (and call the host's
  // disconnect callback).
  server->Release();
}

void COPCEventSubscription::DisconnectRemoteClients() noexcept {
  // existing() does not make a container merely to disconnect it.
  if (CIOPCEventConnectionContainer* container = container_.existing())
    container->point().DisconnectRemoteClients();
  // The orv:: is needed: unqualified, the name would find this member function and not the free
  // one.
  orv::DisconnectRemoteClients(this);
}

// Without a container the client has never reached the connection point, so there can be no sink.
bool COPCEventSubscription::canReceive() const {
  const CIOPCEventConnectionContainer* container = container_.existing();
  return container != nullptr && container->point().HasSink();
}

DWORD COPCEventSubscription::sinkCookie() const {
  const CIOPCEventConnectionContainer* container = container_.existing();
  // The point gives every sink cookie 1.
  return container != nullptr && container->point().HasSink() ? 1 : 0;
}

// Passes a single record on as an array of one. A null record becomes a count of 0: with refresh
// and lastRefresh both true the sink gets one call without events, otherwise nothing is sent.
bool COPCEventSubscription::deliver(const COPCEventNotification* record, orv::EventBuffer& buffer,
                                    const orv::SubscriptionSettings& settings, bool refresh,
                                    bool lastRefresh) noexcept {
  const COPCEventNotification* const records[] = {record};
  return deliverEvents(records, record != nullptr ? 1 : 0, &buffer, settings, refresh, lastRefresh);
}

// Returns false only when the connection point judges from the sink's result that the client is
// gone. No container, no sink, nothing to send and a throwing sink all give true. `buffers` must
// hold one buffer for each record, since the blocks have to exist side by side during the call.
bool COPCEventSubscription::deliverEvents(const COPCEventNotification* const* records, size_t count,
                                          orv::EventBuffer* buffers,
                                          const orv::SubscriptionSettings& settings, bool refresh,
                                          bool lastRefresh) noexcept {
  CIOPCEventConnectionContainer* container = container_.existing();
  if (container == nullptr) return true;
  // Our own reference: an Unadvise meanwhile drops only the point's.
  const orv::ComPtr<IUnknown> sink = container->point().AcquireSink();
  if (!sink) return true;
  // Each event packed into its own buffer. One event goes as its block was
  // made (the structure followed by its values and texts); several go as
  // their structures side by side, each pointing into its own block.
  std::optional<orv::EventBlock> blocks[kMaxEventsPerCall];
  ONEVENTSTRUCT events[kMaxEventsPerCall];
  DWORD packed = 0;
  // `i` counts records and buffers, `packed` the blocks that succeeded. If the second of three
  // records cannot be packed, slots 0 and 1 hold the first and the third, and the sink gets a
  // count of 2.
  for (size_t i = 0; i < count && i < kMaxEventsPerCall; ++i) {
    // The attribute selection matters only for records with attributeIds; PackEvent ignores it for
    // a host's events.
    blocks[packed].emplace(
        orv::PackEvent(*records[i], buffers[i], settings.returnedFor(records[i]->category)));
    if (*blocks[packed]) {
      // A shallow copy: its pointers still lead into the block, so `blocks` must outlive the
      // OnEvent call.
      events[packed] = *blocks[packed]->event();
      ++packed;
    } else {
      blocks[packed].reset();  // dropped: no memory for its block
    }
  }
  // Nothing left to send, unless the call ends a refresh (an empty refresh
  // ends with one call of no event, with a valid array).
  if (packed == 0 && !(refresh && lastRefresh)) return true;
  try {
    const HRESULT result =
        static_cast<IOPCEventSink*>(sink.get())
            ->OnEvent(settings.clientHandle, refresh ? TRUE : FALSE, lastRefresh ? TRUE : FALSE, packed,
                      packed == 1 ? blocks[0]->event() : events);
    orv::TraceCallback("IOPCEventSink", "OnEvent", result);
    return !container->point().ClientGoneAfter(result);
  } catch (...) {
    // A sink in this process that throws: its result is ignored as any other.
    return true;
  }
}

// The mutex is passed only so that holding it can be asserted. Nothing happens when the server
// object supplied no notice, or once retire has set server_ to null.
void COPCEventSubscription::noteClientGone(const orv::Mutex& deliveryMutex) noexcept {
  deliveryMutex.assertHeld();
  if (clientGone_ != nullptr && server_ != nullptr) clientGone_(*server_);
}

// Without a container there is no sink to drop, and none is made for it.
void COPCEventSubscription::dropSink() noexcept {
  if (CIOPCEventConnectionContainer* container = container_.existing()) container->point().DropSink();
}
