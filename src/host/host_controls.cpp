// The exported callback registrations and server-wide controls.
#include "core/boundary.h"
#include "core/connections.h"
#include "core/deferred_client_calls.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/async_request.h"
#include "orvane/orvane.h"

using orv::AtBoundary;
using orv::Library;
using orv::LockGuard;

ORVANE_API BOOL EnableWriteNotification(OrvaneWriteNotify callback, BOOL convertWrittenValues) {
  orv::HostCallbacks& callbacks = Library().callbacks;
  callbacks.convertWrittenValues = convertWrittenValues != FALSE;
  callbacks.write = callback;
  return TRUE;
}

ORVANE_API BOOL EnableWriteQualityAndTimestamp(BOOL enable) {
  Library().callbacks.writeQualityAndTimestamp = enable != FALSE;
  return TRUE;
}

ORVANE_API BOOL EnableNotification(OrvaneWriteNotify callback) {
  return EnableWriteNotification(callback, TRUE);
}

ORVANE_API BOOL EnableWriteResultNotification(OrvaneWriteResultNotify callback, BOOL convertWrittenValues) {
  orv::HostCallbacks& callbacks = Library().callbacks;
  callbacks.convertWrittenValues = convertWrittenValues != FALSE;
  callbacks.writeResult = callback;
  return TRUE;
}

ORVANE_API BOOL EnableUnknownItemNotification(OrvaneUnknownItemNotify callback) {
  Library().callbacks.unknownItem = callback;
  return TRUE;
}

ORVANE_API BOOL EnableItemRemovalNotification(OrvaneItemRemovalNotify callback) {
  Library().callbacks.itemRemoval = callback;
  return TRUE;
}

ORVANE_API BOOL EnableDisconnectNotification(OrvaneDisconnectNotify callback) {
  Library().callbacks.disconnect = callback;
  return TRUE;
}

ORVANE_API BOOL EnableEventMsgs(OrvaneEventMsgNotify callback) {
  Library().callbacks.eventMessage = callback;
  return TRUE;
}

ORVANE_API void SetVendorInfoA(LPCWSTR text) {
  AtBoundary([&] {
    orv::WString copy = orv::TextOf(text);
    orv::LibraryState& state = Library();
    LockGuard guard(state.lock);
    state.vendorInfo.swap(copy);
  });
}

ORVANE_API void SetVendorInfo(OrvaneString text) {
  AtBoundary([&] { SetVendorInfoA(orv::TextOf(text).c_str()); });
}

ORVANE_API void SetServerVersion(WORD major, WORD minor, WORD build) {
  orv::LibraryState& state = Library();
  LockGuard guard(state.lock);
  state.serverVersion = {major, minor, build};
}

ORVANE_API LONG NumbrClientConnections(void) {
  orv::LibraryState& state = Library();
  LockGuard guard(state.lock);
  return static_cast<LONG>(state.servers.size());
}

// The connections' own threads make the shutdown requests, so the caller
// never waits for a client and may even hold the lock. Inside the host's own
// update batch the request is still queued for EndUpdateTags, so that a
// refresh queued in the same batch reaches the clients first.
ORVANE_API void RequestDisconnect(void) {
  orv::LibraryState& state = Library();
  if (orv::DeferIfInBatch(state, orv::DeferredClientCall::kRequestDisconnect)) return;
  orv::RequestDisconnectAll(state);
}

// RefreshAllClients calls into clients, which may call the server back on
// other threads, so it does not run while the calling thread holds the
// global lock. Inside the host's own update batch it is queued for
// EndUpdateTags; with the lock held otherwise (a call from inside a callback
// the library makes under the lock) there is no end to wait for, and it is
// refused.

ORVANE_API BOOL RefreshAllClients(void) {
  orv::LibraryState& state = Library();
  if (orv::DeferIfInBatch(state, orv::DeferredClientCall::kRefreshAll)) return TRUE;
  if (state.lock.heldByCurrentThread()) return FALSE;
  AtBoundary([&] { orv::RequestRefreshAll(state); });
  return TRUE;
}

ORVANE_API char SetOrvaneQualifier(char qualifier) {
  orv::LibraryState& state = Library();
  // Under the lock, so that no creation or lookup in progress sees the
  // qualifier change halfway through.
  LockGuard guard(state.lock);
  if (qualifier != 0) state.addressSpace.setQualifier(qualifier);
  return state.addressSpace.qualifier();
}

ORVANE_API BOOL SetOrvaneTrace(LPCWSTR destination) {
  return orv::SetTraceDestination(destination) ? TRUE : FALSE;
}

ORVANE_API BOOL SetIdleShutdown(DWORD seconds) {
  orv::ClientActivityRecord().setLimitMs(static_cast<ULONGLONG>(seconds) * 1000);
  return TRUE;
}

ORVANE_API BOOL SetMaxPendingRequests(DWORD count) {
  return SetPendingRequestLimit(count) ? TRUE : FALSE;
}
