// A connection to one OPC server: found by ProgID or class identifier,
// started by COM in its own process, with a shutdown sink advised so that
// the server's request to disconnect ends the session cleanly.
#pragma once

#include <windows.h>

#include <string>

#include "com_support.h"

namespace client {

class ShutdownSink;

// Why waiting ended.
enum class WaitEnd { kTimeUp, kShutdownRequested, kStopped, kServerGone };

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Connects to `server` (a ProgID, or a class identifier in braces).
  // Returns kExitOk, or prints why not and returns the exit code.
  int Open(const WString& server);

  // The server's interface `iid`; prints what failed (the server does not
  // offer it, or is gone) and returns false.
  bool Query(const IID& iid, const char* name, void** out);
  // The same without a message.
  HRESULT QuerySilently(const IID& iid, void** out) { return server_->QueryInterface(iid, out); }

  // Dispatches incoming calls (callbacks, the shutdown request) for up to
  // `milliseconds` (INFINITE: no limit), checking every second that the
  // server is still there. Ctrl+C ends the wait as kStopped.
  WaitEnd Wait(DWORD milliseconds);
  bool shutdownRequested() const;
  std::string shutdownReason() const;
  // The result of the last failed call that showed the server gone.
  HRESULT goneResult() const { return goneResult_; }

  // Makes one call that must reach the server; a failure says it is gone.
  HRESULT Ping();

 private:
  void AdviseShutdown();

  ComRef<IUnknown> server_;
  // Interfaces with a cheap method that always reaches the server, for Ping.
  ComRef<IOPCCommon> common_;
  ComRef<IOPCBrowseServerAddressSpace> browse_;
  ComRef<IOPCEventServer> events_;
  ComRef<IConnectionPoint> shutdownPoint_;
  DWORD shutdownCookie_ = 0;
  ShutdownSink* sink_ = nullptr;
  HRESULT goneResult_ = S_OK;
};

// Installs the Ctrl+C handler that ends Connection::Wait.
void StopOnCtrlC();

}  // namespace client
