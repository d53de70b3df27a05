#include "connection.h"

#include <atomic>
#include <cstdio>

#include "activation.h"
#include "call_timer.h"
#include "outcome.h"
#include "proxy_registration.h"

namespace client {
namespace {

std::atomic<bool> stopRequested{false};
DWORD waitingThread = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  stopRequested = true;
  if (waitingThread != 0) PostThreadMessageW(waitingThread, WM_NULL, 0, 0);
  return TRUE;
}

constexpr DWORD kPingPeriodMs = 1000;
constexpr int kConnectAttempts = 4;
constexpr DWORD kConnectRetryMs = 750;

std::string AdviceWhenNoAnswer(const void* classId) {
  return ActivationAdvice(*static_cast<const CLSID*>(classId), S_OK);
}

}  // namespace

// The client's IOPCShutdown sink. The server's request arrives on the
// client's thread while it dispatches messages (Connection::Wait); it only
// records the request, and the session ends from the wait.
class ShutdownSink final : public Sink<IOPCShutdown, IID_IOPCShutdown> {
 public:
  STDMETHODIMP ShutdownRequest(LPCWSTR reason) override {
    try {
      reason_ = Narrow(reason);
    } catch (...) {
      reason_.clear();
    }
    requested_ = true;
    return S_OK;
  }

  bool requested() const { return requested_; }
  const std::string& reason() const { return reason_; }

 private:
  ~ShutdownSink() = default;
  std::atomic<bool> requested_{false};
  std::string reason_;
};

void StopOnCtrlC() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

Connection::~Connection() {
  PendingCall call("ending the session (Unadvise, Release)");
  common_.reset();
  browse_.reset();
  events_.reset();
  if (shutdownPoint_ && shutdownCookie_ != 0) shutdownPoint_->Unadvise(shutdownCookie_);
  shutdownPoint_.reset();
  server_.reset();
  if (sink_ != nullptr) sink_->Release();
}

int Connection::Open(const WString& server) {
  CLSID classId{};
  const bool byClassId = !server.empty() && server[0] == '{';
  const HRESULT found =
      byClassId ? CLSIDFromString(server.c_str(), &classId) : CLSIDFromProgID(server.c_str(), &classId);
  if (FAILED(found)) {
    std::fprintf(stderr, "opc_client: %s '%s' is not registered on this machine\n",
                 byClassId ? "the class identifier" : "the server", Narrow(server).c_str());
    return kExitUnreachable;
  }
  // A server that has just ended (or was killed) may still be listed as
  // running for a moment: the connection is tried again a few times.
  HRESULT created = E_FAIL;
  {
    PendingCall call("connecting to the server (CoCreateInstance)", AdviceWhenNoAnswer, &classId);
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
      created = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, server_.outVoid());
      if (!IsServerGone(created)) break;
      if (attempt < kConnectAttempts) Sleep(kConnectRetryMs);
    }
  }
  if (FAILED(created)) {
    std::fprintf(stderr, "opc_client: connecting to %s: %s\n", Narrow(server).c_str(),
                 ResultText(created).c_str());
    const std::string advice = ActivationAdvice(classId, created);
    if (!advice.empty()) std::fprintf(stderr, "opc_client: %s\n", advice.c_str());
    return kExitUnreachable;
  }
  PendingCall call("setting up the session (IOPCShutdown, IOPCCommon)");
  AdviseShutdown();
  // Whichever of these the server offers serves Ping; a QueryInterface
  // alone may be answered by the proxy without a call.
  if (FAILED(server_->QueryInterface(IID_IOPCCommon, common_.outVoid())) &&
      FAILED(server_->QueryInterface(IID_IOPCBrowseServerAddressSpace, browse_.outVoid())))
    server_->QueryInterface(IID_IOPCEventServer, events_.outVoid());
  return kExitOk;
}

// A server without a shutdown connection point is still served; it just
// cannot ask the client to go.
void Connection::AdviseShutdown() {
  ComRef<IConnectionPointContainer> container;
  if (FAILED(server_->QueryInterface(IID_IConnectionPointContainer, container.outVoid()))) return;
  if (FAILED(container->FindConnectionPoint(IID_IOPCShutdown, shutdownPoint_.out()))) return;
  sink_ = new ShutdownSink;
  if (FAILED(shutdownPoint_->Advise(sink_, &shutdownCookie_))) shutdownCookie_ = 0;
}

bool Connection::Query(const IID& iid, const char* name, void** out) {
  HRESULT result = E_FAIL;
  {
    PendingCall call("asking for the server's interface (QueryInterface)");
    result = server_->QueryInterface(iid, out);
  }
  if (SUCCEEDED(result)) return true;
  if (IsServerGone(result)) goneResult_ = result;
  // Without a proxy/stub the proxy answers "no such interface" for a
  // server that has it: say what is missing instead.
  const std::string missing =
      result == E_NOINTERFACE || result == REGDB_E_IIDNOTREG ? MissingProxyStubText(iid) : std::string();
  if (!missing.empty()) {
    std::fprintf(stderr, "opc_client: the server's %s: %s\n", name, missing.c_str());
    return false;
  }
  Report(std::string("the server's ") + name, result);
  return false;
}

bool Connection::shutdownRequested() const {
  return sink_ != nullptr && sink_->requested();
}

std::string Connection::shutdownReason() const {
  return sink_ != nullptr ? sink_->reason() : std::string();
}

HRESULT Connection::Ping() {
  PendingCall call("checking that the server is still there");
  HRESULT result = S_OK;
  if (common_) {
    LCID locale = 0;
    result = common_->GetLocaleID(&locale);
  } else if (browse_) {
    OPCNAMESPACETYPE organisation = OPC_NS_HIERARCHIAL;
    result = browse_->QueryOrganization(&organisation);
  } else if (events_) {
    DWORD filters = 0;
    result = events_->QueryAvailableFilters(&filters);
  }
  if (IsServerGone(result)) goneResult_ = result;
  return result;
}

WaitEnd Connection::Wait(DWORD milliseconds) {
  NotCalling waiting;
  waitingThread = GetCurrentThreadId();
  const ULONGLONG start = GetTickCount64();
  ULONGLONG lastPing = start;
  for (;;) {
    if (stopRequested) return WaitEnd::kStopped;
    if (shutdownRequested()) return WaitEnd::kShutdownRequested;
    const ULONGLONG now = GetTickCount64();
    if (milliseconds != INFINITE && now - start >= milliseconds) return WaitEnd::kTimeUp;
    if (now - lastPing >= kPingPeriodMs) {
      lastPing = now;
      if (IsServerGone(Ping())) return WaitEnd::kServerGone;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace client
