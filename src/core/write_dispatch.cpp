#include "core/write_dispatch.h"

#include "core/trace.h"

namespace orv {

void DispatchWrite(LibraryState& state, WStringView itemId, const VARIANT& value) {
  DWORD handle = kNoTagHandle;
  {
    ScopedVariant replaced;  // released after the lock, before the callback
    LockGuard guard(state.lock);
    CProcessTag* tag = state.addressSpace.lookup(itemId);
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
