// The trace channel: one line per client call (interface, method, result)
// and per callback into a client or the host, for an integrator who needs to
// see what a client does and what it is answered.
//
// Off by default. On from load when the environment variable ORVANE_TRACE
// names a destination ("stderr", or a file that lines are appended to), or
// from a call of SetOrvaneTrace. Off, a traced call costs one relaxed atomic
// load: nothing is formatted or written.
//
// A line:
//   orvane 2026-12-23 12:47:40.035 thread 1234 call IOPCServer::AddGroup 0x00000000 S_OK
//   orvane 2026-12-23 12:47:40.541 thread 1240 callback IOPCEventSink::OnEvent 0x8001010E RPC_E_WRONG_THREAD
//   orvane 2026-12-23 12:47:41.002 thread 1234 call IUnknown::QueryInterface 0x80004002 E_NOINTERFACE
//   IOPCServer2 {...}
// Lines are written whole (under a mutex of the channel's own, never while
// it waits for anything else) and flushed at once, so that a trace of a
// server that ends badly is complete up to its end.
#pragma once

#include <atomic>

#include "core/client_activity.h"
#include "orvane/platform.h"

namespace orv {

namespace trace_detail {
extern std::atomic<bool> on;
}  // namespace trace_detail

inline bool TraceOn() noexcept {
  return trace_detail::on.load(std::memory_order_relaxed);
}

// Writes one line: `kind` ("call", "callback"), the interface (or "host")
// and method, the result, and an optional detail. Never throws.
void TraceLine(const char* kind, const char* interfaceName, const char* method, HRESULT result,
               const char* detail = nullptr) noexcept;

// Runs a COM method's body and traces its result.
template <typename Body>
HRESULT TracedCall(const char* interfaceName, const char* method, Body&& body) {
  ClientActivityRecord().note();
  const HRESULT result = body();
  if (TraceOn()) TraceLine("call", interfaceName, method, result);
  return result;
}

// QueryInterface of an object a client holds: traced with the IID asked for.
void TraceQueryInterface(const char* objectName, REFIID riid, HRESULT result) noexcept;
template <typename Body>
HRESULT TracedQueryInterface(const char* objectName, REFIID riid, Body&& body) {
  ClientActivityRecord().note();
  const HRESULT result = body();
  if (TraceOn()) TraceQueryInterface(objectName, riid, result);
  return result;
}

// A call into a client's sink, with its result.
inline void TraceCallback(const char* interfaceName, const char* method, HRESULT result) noexcept {
  if (TraceOn()) TraceLine("callback", interfaceName, method, result);
}

// A call of one of the host's callbacks (they return nothing), with what it
// was given: a labelled number ("handle 17"), or a name or item ID (shown
// in ASCII, anything else as '?', cut at 200 characters).
void TraceHostCallback(const char* callback, const char* label, unsigned long number) noexcept;
void TraceHostCallback(const char* callback, const WCHAR* text) noexcept;

// A warning of a host function that did what it was asked but found
// something the host should know ("UpdateRegistryA", "... replaced ..."):
// written when the trace is on, whatever the kind of caller. The text is
// shown in ASCII, anything else as '?', cut at 400 characters.
void TraceWarning(const char* function, const WCHAR* text) noexcept;

// Sends the trace to `destination`: null or empty switches it off,
// "stderr" writes to the standard error stream, anything else is a file
// that lines are appended to. False when the file cannot be opened; the
// channel is then as it was.
bool SetTraceDestination(const WCHAR* destination) noexcept;

}  // namespace orv
