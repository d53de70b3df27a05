#include "core/write_dispatch.h"

namespace orv {

void DispatchWrite(LibraryState& state, WStringView itemId, const VARIANT& value) {
  DispatchWrite(state, itemId, state.addressSpace.qualifierChar(), value);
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
  if (OrvaneWriteNotify callback = state.callbacks.write.load()) callback(handle);
}

}  // namespace orv
