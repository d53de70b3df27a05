#include "core/write_dispatch.h"

namespace orv {

void DispatchWrite(LibraryState& state, WStringView itemId, const VARIANT& value) {
  DWORD handle = kNoTagHandle;
  {
    LockGuard guard(state.lock);
    CProcessTag* tag = state.addressSpace.lookup(itemId);
    // Only tags take writes: a top-level branch found by its name has no
    // handle to tell the host.
    if (tag == nullptr || !tag->isTag() || !CopyValueInto(tag->value, value)) return;
    handle = tag->handle;
  }
  if (OrvaneWriteNotify callback = state.callbacks.write.load()) callback(handle);
}

}  // namespace orv
