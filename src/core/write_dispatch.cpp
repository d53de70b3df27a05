#include "core/write_dispatch.h"

#include "core/trace.h"

namespace orv {

void DispatchWrite(LibraryState& state, WStringView itemId, const VARIANT& value) {
  WCHAR qualifier = 0;
  {
    LockGuard guard(state.lock);
    qualifier = state.addressSpace.qualifierChar();
  }
  DispatchWrite(state, itemId, qualifier, value);
}

void DispatchWrite(LibraryState& state, WStringView itemId, WCHAR qualifier, const VARIANT& value) {
  DWORD handle = kNoTagHandle;
  {
    ScopedVariant replaced;  // released after the lock, before the callback
    LockGuard guard(state.lock);
    CProcessTag* tag = state.addressSpace.lookupWith(itemId, qualifier);
    // Only tags take writes: a top-level branch found by its name has no
    // handle to tell the host.
    if (tag == nullptr || !tag->isTag() || !ReplaceValue(tag->value, value, replaced)) return;
    handle = tag->handle;
  }
  if (OrvaneWriteNotify callback = state.callbacks.write.load()) {
    TraceHostCallback("WriteNotify", "handle", handle);
    callback(handle);
  }
}

}  // namespace orv
