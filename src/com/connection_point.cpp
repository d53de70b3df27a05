#include "com/connection_point.h"

#include <new>

#include "core/trace.h"
#include "platform/any_thread_interface.h"

namespace orv {
namespace {

// The enumerator of a container's one point. Its cursor is 0 before the
// point and 1 past it, however many were asked for or skipped; a clone
// starts again from the first. Next answers as the list enumerators do
// (com/enumerator.h): S_OK only when every point asked for was given, the
// count always written.
class ConnectionPointEnumerator final : public ComObject<ConnectionPointEnumerator, IEnumConnectionPoints> {
 public:
  static const InterfaceEntry<ConnectionPointEnumerator> kInterfaces[2];

  explicit ConnectionPointEnumerator(ConnectionPointContainer& container) noexcept : container_(container) {
    container_.AddRef();
  }

  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) override {
    if (pcFetched != nullptr) *pcFetched = 0;
    if (pcFetched == nullptr && cConnections != 1) return E_POINTER;
    if (ppCP == nullptr) return E_INVALIDARG;
    if (cursor_.load() != 0) return S_FALSE;  // at the end, whatever was asked
    if (cConnections == 0) return S_OK;       // nothing asked, nothing written
    if (cursor_.exchange(1) != 0) return S_FALSE;
    if (FAILED(container_.FindConnectionPoint(container_.point().callbackIid(), ppCP))) return S_FALSE;
    if (pcFetched != nullptr) *pcFetched = 1;
    // S_OK only when every point asked for was given: COM's stub for a
    // client in another process reads S_OK as "cConnections points" and
    // would send the slots never written as well.
    return cConnections == 1 ? S_OK : S_FALSE;
  }
  // Moves past the point when one or more are skipped: S_OK when that was
  // all asked for, S_FALSE when fewer were left (any skip at the end, or of
  // more than one). The cursor stays at 1, so no count wraps it back to the
  // point.
  STDMETHOD(Skip)(ULONG cConnections) override {
    if (cConnections == 0) return S_OK;
    const bool pointSkipped = cursor_.exchange(1) == 0;
    return pointSkipped && cConnections == 1 ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    cursor_ = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    auto* clone = new (std::nothrow) ConnectionPointEnumerator(container_);
    if (clone == nullptr) return E_OUTOFMEMORY;
    clone->AddRef();
    *ppEnum = clone;
    return S_OK;
  }

 private:
  // Release in the base class deletes through the derived type and so needs the private
  // destructor, which keeps other code from deleting an enumerator that is still referenced.
  friend class ComObject<ConnectionPointEnumerator, IEnumConnectionPoints>;
  ~ConnectionPointEnumerator() { container_.Release(); }

  ConnectionPointContainer& container_;
  std::atomic<LONG> cursor_{0};
};

const InterfaceEntry<ConnectionPointEnumerator> ConnectionPointEnumerator::kInterfaces[2] = {
    {&IID_IUnknown, SelfAs<ConnectionPointEnumerator, IEnumConnectionPoints>},
    {&IID_IEnumConnectionPoints, SelfAs<ConnectionPointEnumerator, IEnumConnectionPoints>},
};

}  // namespace

// --- ConnectionPoint --------------------------------------------------------

ConnectionPoint::ConnectionPoint(ConnectionPointContainer& container, const IID& callbackIid) noexcept
    : container_(container), callbackIid_(callbackIid), sink_(callbackIid) {}

// IUnknown gives the point itself, not the container, so the two are separate COM identities
// although they share a count.
STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  static const InterfaceEntry<ConnectionPoint> kInterfaces[] = {
      {&IID_IUnknown, SelfAs<ConnectionPoint, IConnectionPoint>},
      {&IID_IConnectionPoint, SelfAs<ConnectionPoint, IConnectionPoint>},
  };
  return QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
}

STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() {
  return container_.AddRef();
}

STDMETHODIMP_(ULONG) ConnectionPoint::Release() {
  return container_.Release();
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* pIID) {
  return orv::TracedCall("IConnectionPoint", "GetConnectionInterface", [&]() -> HRESULT {
    if (pIID == nullptr) return E_INVALIDARG;
    *pIID = callbackIid_;
    return S_OK;
  });
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  return orv::TracedCall("IConnectionPoint", "GetConnectionPointContainer", [&]() -> HRESULT {
    if (ppCPC == nullptr) return E_INVALIDARG;
    container_.AddRef();
    *ppCPC = &container_;
    return S_OK;
  });
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  return orv::TracedCall("IConnectionPoint", "Advise", [&]() -> HRESULT {
    if (pUnkSink == nullptr || pdwCookie == nullptr) return E_POINTER;
    if (HasSink()) return CONNECT_E_ADVISELIMIT;
    // The client's QueryInterface runs without the point's mutex: it is the
    // client's code, and may call back into the point.
    void* sink = nullptr;
    if (pUnkSink->QueryInterface(callbackIid_, &sink) != S_OK || sink == nullptr)
      return CONNECT_E_CANNOTCONNECT;
    // False when another Advise won the race.
    reach_.Reset();
    if (!sink_.Hold(static_cast<IUnknown*>(sink))) return CONNECT_E_ADVISELIMIT;
    *pdwCookie = 1;
    return S_OK;
  });
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD dwCookie) {
  return orv::TracedCall("IConnectionPoint", "Unadvise", [&]() -> HRESULT {
    // The cookie is tested first, so a wrong one leaves the sink in place. Advise gives out only
    // 1, since there is a single sink to name.
    if (dwCookie != 1 || !sink_.Drop()) return CONNECT_E_NOCONNECTION;
    return S_OK;
  });
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  return orv::TracedCall("IConnectionPoint", "EnumConnections", [&]() -> HRESULT {
    if (ppEnum != nullptr) *ppEnum = nullptr;
    return E_NOTIMPL;
  });
}

// The returned pointer owns a reference, so the sink outlives a concurrent Unadvise for as long as
// the caller keeps it.
ComPtr<IUnknown> ConnectionPoint::AcquireSink() const {
  return sink_.Acquire();
}

void ConnectionPoint::DisconnectRemoteClients() noexcept {
  // The orv:: qualifier is needed: the member of the same name would otherwise hide the free
  // function. Point and container are disconnected separately because each has its own identity.
  orv::DisconnectRemoteClients(this);
  orv::DisconnectRemoteClients(&container_);
}

// --- ConnectionPointContainer -----------------------------------------------

ConnectionPointContainer::ConnectionPointContainer(IUnknown& owner, const IID& callbackIid) noexcept
    : owner_(owner), point_(*this, callbackIid) {}

// IUnknown gives the container itself, so the interfaces of owner_ cannot be reached from here.
STDMETHODIMP ConnectionPointContainer::QueryInterface(REFIID riid, void** ppv) {
  static const InterfaceEntry<ConnectionPointContainer> kInterfaces[] = {
      {&IID_IUnknown, SelfAs<ConnectionPointContainer, IConnectionPointContainer>},
      {&IID_IConnectionPointContainer, SelfAs<ConnectionPointContainer, IConnectionPointContainer>},
  };
  return QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
}

STDMETHODIMP ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  return orv::TracedCall("IConnectionPointContainer", "EnumConnectionPoints", [&]() -> HRESULT {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    auto* enumerator = new (std::nothrow) ConnectionPointEnumerator(*this);
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    enumerator->AddRef();
    *ppEnum = enumerator;
    return S_OK;
  });
}

STDMETHODIMP ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  return orv::TracedCall("IConnectionPointContainer", "FindConnectionPoint", [&]() -> HRESULT {
    if (ppCP == nullptr) return E_INVALIDARG;
    // On a mismatch *ppCP is left unwritten, so callers must go by the result code.
    if (!IsEqualIID(riid, point_.callbackIid())) return E_NOINTERFACE;
    point_.AddRef();
    *ppCP = &point_;
    return S_OK;
  });
}

}  // namespace orv
