// The connection-point machinery every callback owner shares: a container
// with exactly one connection point for one callback interface, and the
// enumerator of its points. The server object (IOPCShutdown), each group
// (IOPCDataCallback) and each event subscription (IOPCEventSink) make one
// container each, on the first request for IConnectionPointContainer.
//
// Neither the container nor the point counts references of its own: both
// pass AddRef and Release on to the owner, so the owner lives while any of
// them is referenced. The enumerator counts for itself and holds a
// reference on the container (and so on the owner) for its whole life.
//
// Calls into the advised sink are made by the owner without the global lock
// through AcquireSink, which hands out a reference of the caller's own: an
// Unadvise or the owner's destruction on another thread meanwhile only drops
// the point's reference, never the one the call is using. The reference is
// one the calling thread may use: a sink of a client in another process is
// reached from Orvane's own threads too, not only from the apartment that
// advised it.
#pragma once

#include <atomic>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/sink_holder.h"
#include "core/client_results.h"

namespace orv {

class ConnectionPointContainer;

class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(ConnectionPointContainer& container, const IID& callbackIid) noexcept;
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  // A point still connected releases its sink (the holder does).
  ~ConnectionPoint() = default;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetConnectionInterface)(IID* pIID) override;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override;
  // One sink at a time, always with cookie 1: the sink is what the client's
  // object answers for the callback IID. E_POINTER for null arguments,
  // CONNECT_E_ADVISELIMIT while connected, CONNECT_E_CANNOTCONNECT when the
  // object does not answer the callback IID.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  // CONNECT_E_NOCONNECTION on a free point or for a cookie other than 1.
  STDMETHOD(Unadvise)(DWORD dwCookie) override;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override;

  // --- Offered to the owner. ---------------------------------------------
  // The advised sink (the callback interface) with a reference for the
  // caller, usable on the calling thread, or null when nothing is advised.
  ComPtr<IUnknown> AcquireSink() const;
  bool HasSink() const { return sink_.IsSet(); }
  // An advised sink that is not confined to `thread` (com/sink_holder.h).
  bool HasSinkNotConfinedTo(DWORD thread) const { return sink_.HoldsSinkNotConfinedTo(thread); }
  // Drops the sink without a client call (a client found dead); true when
  // one was advised.
  bool DropSink() { return sink_.Drop(); }
  // Takes the result of a call into the advised sink; true when it says the
  // client cannot be reached any more (core/client_results.h).
  bool ClientGoneAfter(HRESULT hr) noexcept { return reach_.GoneAfter(hr); }
  // Probes the advised sink's client (ProbeLiveness); a sink found gone is
  // dropped.
  ProbeAnswer ProbeClient() { return sink_.Probe(reach_); }
  // For a client found gone: COM drops the references clients in other
  // processes hold on this point and on its container (each is an object
  // of its own to COM). See platform/any_thread_interface.h.
  void DisconnectRemoteClients() noexcept;
  // The enable flag the group and the subscription keep on their point; 1
  // when the point is made.
  LONG enabled() const { return enable_.load(std::memory_order_acquire); }
  void setEnabled(LONG enable) { enable_.store(enable, std::memory_order_release); }
  const IID& callbackIid() const { return callbackIid_; }

 private:
  std::atomic<LONG> enable_{1};
  ConnectionPointContainer& container_;
  const IID& callbackIid_;
  SinkHolder sink_;
  SinkReach reach_;  // what the calls into the advised sink have shown
};

class ConnectionPointContainer : public IConnectionPointContainer {
 public:
  // `owner` is the server object, group or subscription; every reference
  // to the container or its point is one of `owner`'s.
  ConnectionPointContainer(IUnknown& owner, const IID& callbackIid) noexcept;
  ConnectionPointContainer(const ConnectionPointContainer&) = delete;
  ConnectionPointContainer& operator=(const ConnectionPointContainer&) = delete;
  virtual ~ConnectionPointContainer() = default;

  // Answers IUnknown and IConnectionPointContainer itself; it does not pass
  // other requests on to its owner.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return owner_.AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return owner_.Release(); }
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
  // The point for the callback IID with a reference added; E_NOINTERFACE
  // (ppCP untouched) for any other IID.
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

  ConnectionPoint& point() { return point_; }
  const ConnectionPoint& point() const { return point_; }

 private:
  IUnknown& owner_;
  ConnectionPoint point_;
};

}  // namespace orv
