/*
 * Stores a client's value in its tag under the global lock and tells the host only after the lock
 * is released; the question whether a write is acceptable is a separate call.
 */
#include "core/write_dispatch.h"

#include "core/trace.h"

namespace orv {

void DispatchWrite(LibraryState& state, DWORD tagHandle, const VARIANT& value) {
  DispatchWrite(state, tagHandle, value, WrittenStamp{});
}

void DispatchWrite(LibraryState& state, DWORD tagHandle, const VARIANT& value, const WrittenStamp& stamp) {
  {
    ScopedVariant replaced;  // released after the lock, before the callback
    LockGuard guard(state.lock);
    CProcessTag* tag = state.addressSpace.resolve(tagHandle);
    // A dead handle or a failed replacement ends the call here, so the host is not told of it.
    if (tag == nullptr || !ReplaceValue(tag->value, value, replaced)) return;
    if (stamp.quality != nullptr) tag->quality = *stamp.quality;
    if (stamp.timestamp != nullptr) tag->timestamp = *stamp.timestamp;
  }
  // Loaded once, so the pointer tested is the pointer called.
  if (OrvaneWriteNotify callback = state.callbacks.write.load()) {
    TraceHostCallback("WriteNotify", "handle", tagHandle);
    callback(tagHandle);
  }
}

HRESULT AskHostToAcceptWrite(LibraryState& state, DWORD tagHandle, const VARIANT& value) {
  OrvaneWriteResultNotify callback = state.callbacks.writeResult.load();
  if (callback == nullptr) return S_OK;
  TraceHostCallback("WriteResultNotify", "handle", tagHandle);
  return callback(tagHandle, &value);
}

}  // namespace orv
