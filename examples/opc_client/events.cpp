// `events`: an alarm-and-event subscription (IOPCEventServer), with a sink
// that prints every notification as it arrives, until the time is up,
// Ctrl+C, the server's shutdown request or the server's end.
#include <atomic>
#include <cstdio>

#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

// The type is compared as a whole, not as a mask, so a value with several type bits set gets the
// default label.
const char* TypeLabel(DWORD eventType) {
  switch (eventType) {
    case OPC_SIMPLE_EVENT:
      return "simple";
    case OPC_TRACKING_EVENT:
      return "tracking";
    case OPC_CONDITION_EVENT:
      return "condition";
    default:
      return "event";
  }
}

void PrintEvent(const ONEVENTSTRUCT& e) {
  std::printf("%s  %-9s %-28s severity %-4lu %s", TimeText(e.ftTime).c_str(), TypeLabel(e.dwEventType),
              Narrow(e.szSource).c_str(), static_cast<unsigned long>(e.dwSeverity),
              Narrow(e.szMessage).c_str());
  // The condition names and state are printed for condition events only. Active and acknowledged
  // are independent bits of wNewState: both set gives "active, acknowledged", neither gives
  // "inactive".
  if (e.dwEventType == OPC_CONDITION_EVENT) {
    std::printf("  [%s/%s, %s%s]", Narrow(e.szConditionName).c_str(), Narrow(e.szSubconditionName).c_str(),
                (e.wNewState & OPC_CONDITION_ACTIVE) ? "active" : "inactive",
                (e.wNewState & OPC_CONDITION_ACKED) ? ", acknowledged" : "");
  }
  std::printf("\n");
}

// The client's IOPCEventSink: notifications arrive on the client's thread
// while it waits (Connection::Wait dispatches them).
class EventSink final : public Sink<IOPCEventSink, IID_IOPCEventSink> {
 public:
  STDMETHODIMP OnEvent(OPCHANDLE, BOOL refresh, BOOL, DWORD count, ONEVENTSTRUCT* events) override {
    if (events == nullptr) return S_OK;
    for (DWORD i = 0; i < count; ++i) {
      // A refresh resends conditions that already exist, so its lines are marked to tell them from
      // new events. They count in received_ all the same.
      if (refresh) std::printf("(refresh) ");
      PrintEvent(events[i]);
    }
    std::fflush(stdout);
    received_ += count;
    return S_OK;
  }
  unsigned received() const { return received_; }

 private:
  // Private, so that the sink is destroyed only through Release.
  ~EventSink() = default;
  std::atomic<unsigned> received_{0};
};

// The subscription and its sink, unadvised and released on every path out.
class Subscription {
 public:
  // The server is told to stop calling first, then the connection point and the subscription are
  // released, and the creator's reference to the sink goes last. Members that Open never reached
  // are null or zero and are skipped.
  ~Subscription() {
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
    point_.reset();
    subscription_.reset();
    if (sink_ != nullptr) sink_->Release();
  }

  HRESULT Open(IOPCEventServer* server) {
    DWORD revisedBufferTime = 0, revisedMaxSize = 0;
    // The subscription is created active, with 0 for both buffer time and maximum size, so neither
    // delay nor batch limit is asked for. The client handle 1 comes back in OnEvent, which ignores
    // it. The revised figures are required outputs that are not used further.
    HRESULT result = server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IOPCEventSubscriptionMgt,
                                                     reinterpret_cast<IUnknown**>(subscription_.out()),
                                                     &revisedBufferTime, &revisedMaxSize);
    if (FAILED(result)) return result;
    ComRef<IConnectionPointContainer> container;
    if (FAILED(result = subscription_->QueryInterface(IID_IConnectionPointContainer, container.outVoid())))
      return result;
    if (FAILED(result = container->FindConnectionPoint(IID_IOPCEventSink, point_.out()))) return result;
    // Created only once the connection point is found, and kept in the member so that the
    // destructor releases it if Advise fails.
    sink_ = new EventSink;
    return point_->Advise(sink_, &cookie_);
  }
  unsigned received() const { return sink_ != nullptr ? sink_->received() : 0; }

 private:
  ComRef<IOPCEventSubscriptionMgt> subscription_;
  ComRef<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  EventSink* sink_ = nullptr;
};

}  // namespace

int Events(Connection& connection, const Options& options) {
  ComRef<IOPCEventServer> server;
  // Query has already printed the message. goneResult stays S_OK unless a call showed the server
  // gone, which separates a lost server from one that lacks this interface.
  if (!connection.Query(IID_IOPCEventServer, "alarm-and-event interface", server.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  // Declared after server, so it is unadvised and released while the server reference is still
  // held.
  Subscription subscription;
  const HRESULT opened = subscription.Open(server.get());
  if (FAILED(opened)) return Report("subscribing to events", opened);
  std::printf("Subscribed; events as they arrive:\n");
  std::fflush(stdout);
  // INFINITE is passed on as it is, since multiplying it would wrap to a finite time; 10 seconds
  // become 10000 milliseconds.
  const WaitEnd end = connection.Wait(options.seconds == INFINITE ? INFINITE : options.seconds * 1000);
  if (end == WaitEnd::kServerGone) return Report("waiting for events", connection.goneResult());
  std::printf("%u events\n", subscription.received());
  return kExitOk;
}

}  // namespace client
