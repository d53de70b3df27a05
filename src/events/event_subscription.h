// An event subscription (COPCEventSubscription): made by
// IOPCEventServer::CreateEventSubscription, configured through
// IOPCEventSubscriptionMgt (every call goes to the event-callback object),
// and the owner of the one connection point through which its client
// receives events (IOPCEventSink).
//
// Lifetime. The client's references count on the subscription, and every
// reference to its management object, container or point is one of them.
// While the client holds any, the subscription holds a reference on its
// server object, so the client's connection stays alive and every call on
// the subscription reaches live objects, also after the client has released
// the server object itself. The client's last Release takes the subscription
// out of delivery (no later event reaches it) and lets go of the server
// object. Its memory, with the container, the point and the advised sink,
// goes when the last internal hold goes as well: a delivery in progress holds
// the subscription until its OnEvent call returns.
//
// A client found gone (an OnEvent that failed with a disconnection result)
// loses every subscription of its connection at once: none receives another
// event, their queued events are dropped and their sinks released, and the
// connection is told (ClientGoneNotice) so that its next pass releases it.
#pragma once

#include "com/com_object.h"
#include "com/connection_point.h"
#include "com/owner_object.h"
#include "events/client_gone_notice.h"
#include "events/event_delivery.h"
#include "orvane/opc.h"

class COPCEventSubscription;

// IOPCEventSubscriptionMgt of a subscription: every method goes, with its
// arguments unchanged, to the event-callback object's subscription
// operations (slots 16 to 23), which see no identification of the
// subscription. Required out-pointers are checked first (E_INVALIDARG) and
// cleared, and so are the counts of caller-supplied elements (above
// kMaxCountPerCall, core/boundary.h, or with a null array: E_INVALIDARG); with no event-callback object
// installed, E_NOTIMPL. During the call the subscription is the calling
// thread's InCall(): the library's own operations (the default object's,
// and a host object's that delegates to them) keep the filter, the returned
// attributes and the state in the subscription itself.
class CIOPCEventSubscriptionMgt final
    : public orv::OwnedInterface<COPCEventSubscription, IOPCEventSubscriptionMgt> {
 public:
  explicit CIOPCEventSubscriptionMgt(COPCEventSubscription& owner) noexcept : OwnedInterface(owner) {}

  STDMETHOD(SetFilter)
  (DWORD dwEventType, DWORD dwNumCategories, DWORD* pdwEventCategories, DWORD dwLowSeverity,
   DWORD dwHighSeverity, DWORD dwNumAreas, LPWSTR* pszAreaList, DWORD dwNumSources,
   LPWSTR* pszSourceList) override;
  STDMETHOD(GetFilter)
  (DWORD* pdwEventType, DWORD* pdwNumCategories, DWORD** ppdwEventCategories, DWORD* pdwLowSeverity,
   DWORD* pdwHighSeverity, DWORD* pdwNumAreas, LPWSTR** ppszAreaList, DWORD* pdwNumSources,
   LPWSTR** ppszSourceList) override;
  STDMETHOD(SelectReturnedAttributes)(DWORD dwEventCategory, DWORD dwCount, DWORD* dwAttributeIDs) override;
  STDMETHOD(GetReturnedAttributes)(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttributeIDs) override;
  STDMETHOD(Refresh)(DWORD dwConnection) override;
  STDMETHOD(CancelRefresh)(DWORD dwConnection) override;
  STDMETHOD(GetState)
  (BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize, OPCHANDLE* phClientSubscription) override;
  STDMETHOD(SetState)
  (BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize, OPCHANDLE hClientSubscription,
   DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) override;
};

// The subscription's IConnectionPointContainer, with its one point for
// IOPCEventSink.
class CIOPCEventConnectionContainer final : public orv::ConnectionPointContainer {
 public:
  explicit CIOPCEventConnectionContainer(COPCEventSubscription& owner) noexcept;
};

class COPCEventSubscription final : public orv::OwnerObject<COPCEventSubscription> {
 public:
  // CreateEventSubscription: a new subscription of the client's `server`
  // object, answering `riid` into *ppv with the client's first reference.
  // `clientGone` (may be null) is how the subscription marks `server` when
  // its client is found gone.
  // The buffer time and maximum size the client asked for are not used (the
  // revised values are always 0 and 1). E_FAIL when the subscription cannot
  // be made, E_OUTOFMEMORY when it cannot join delivery, the QueryInterface
  // result for an interface it does not offer; on failure nothing is left.
  static HRESULT Create(IUnknown& server, orv::ClientGoneNotice clientGone, BOOL active,
                        OPCHANDLE clientHandle, REFIID riid, void** ppv) noexcept;

  // The subscription whose IOPCEventSubscriptionMgt call the calling thread
  // is inside, or null.
  static COPCEventSubscription* InCall() noexcept;

  COPCEventSubscription(const COPCEventSubscription&) = delete;
  COPCEventSubscription& operator=(const COPCEventSubscription&) = delete;

  // IUnknown, then IOPCEventSubscriptionMgt and IConnectionPointContainer,
  // each made on its first request (E_OUTOFMEMORY when it cannot be).
  // AddRef and Release are OwnerObject's.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;

  // --- Delivery. ------------------------------------------------------------
  // True when the client has asked for the container and a sink is advised.
  bool canReceive() const;
  // Calls the advised sink's OnEvent with the record packed into `buffer`
  // (one event with the attributes `settings` select for its category, the
  // client handle of `settings`, the refresh flags as given; a null record
  // is a call with no event, the end of an empty refresh). No lock may be
  // held. An event whose block cannot be made is dropped. The sink's result
  // is ignored, except that a disconnection result (the client is gone)
  // gives false.
  bool deliver(const COPCEventNotification* record, orv::EventBuffer& buffer,
               const orv::SubscriptionSettings& settings, bool refresh, bool lastRefresh) noexcept;
  // The same for up to kMaxEventsPerCall records in one call, each packed
  // into its own buffer of `buffers` (a refresh's events: one call per batch
  // rather than one per event, which across processes is one round trip per
  // condition). Only a refresh's end is sent with no event.
  static constexpr size_t kMaxEventsPerCall = orv::EventDelivery::kTurnLength;
  bool deliverEvents(const COPCEventNotification* const* records, size_t count, orv::EventBuffer* buffers,
                     const orv::SubscriptionSettings& settings, bool refresh, bool lastRefresh) noexcept;
  // The cookie of the advised sink (0: none).
  DWORD sinkCookie() const;
  // Its client is gone: marks the connection (ClientGoneNotice). Under the
  // delivery mutex it names, while the subscription is still in delivery
  // (and so still holds its server object).
  void noteClientGone(const orv::Mutex& deliveryMutex) noexcept ORV_REQUIRES(deliveryMutex);
  // Releases the advised sink without a call into it (its client is gone).
  // No lock held: the release may run the client's code.
  void dropSink() noexcept;
  // The events waiting for this subscription; the caller holds the delivery
  // mutex it names.
  orv::EventMailbox& mailbox(const orv::Mutex& deliveryMutex) ORV_REQUIRES(deliveryMutex) {
    deliveryMutex.assertHeld();
    return mailbox_;
  }

  // For a client found gone: COM drops the references clients in other
  // processes hold on the subscription and its connection point.
  void DisconnectRemoteClients() noexcept;
  // The client connection (server object) the subscription belongs to.
  const IUnknown* server() const { return server_; }

 private:
  friend class orv::OwnerObject<COPCEventSubscription>;

  COPCEventSubscription(IUnknown& server, orv::ClientGoneNotice clientGone, orv::Settings settings) noexcept;
  // Destroys the management object and the container (whose point releases
  // an advised sink); reached only through the last ReleaseHold.
  ~COPCEventSubscription();
  // The client's last Release: out of delivery, the server object let go.
  void OnLastRelease() noexcept { retire(); }
  // Out of delivery, the server object let go, the client's hold released.
  void retire() noexcept;

  IUnknown* server_;  // one reference, held while the client holds the subscription
  const orv::ClientGoneNotice clientGone_;
  orv::InterfaceSlot<CIOPCEventSubscriptionMgt> management_;
  orv::InterfaceSlot<CIOPCEventConnectionContainer> container_;
  orv::EventMailbox mailbox_;
};
