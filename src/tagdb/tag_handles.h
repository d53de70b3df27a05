// Tag handles: opaque 32-bit values that name one live tag each.
//
// A handle is a slot index and a generation count: the low 24 bits hold the
// index plus one, the high 8 bits the slot's generation. Removing a tag frees
// its slot and advances the generation, so the removed tag's handle no longer
// resolves; a slot whose generation has run through all 256 values is retired
// for good, so no handle value is ever issued twice. Any value the table never
// issued, 0 and 0xFFFFFFFF resolve to nothing: a handle never reaches freed
// memory, whatever the host passes. Resolution is one bounds check and one
// array access.
#pragma once

#include <cstdint>
#include <vector>

#include "tagdb/process_tag.h"

namespace orv {

class TagHandleTable {
 public:
  // Room for 16,777,214 live tags.
  static constexpr uint32_t kMaxSlots = 0xFFFFFE;

  // A new handle for `tag`, or kNoTagHandle when no slot is left.
  DWORD issue(CProcessTag* tag);
  // The live tag the handle names, or null.
  CProcessTag* resolve(DWORD handle) const;
  // Frees the handle's slot; the handle never resolves again.
  void release(DWORD handle);
  // Releases every handle (teardown). Generations are kept, so handles issued
  // before stay rejected.
  void releaseAll();
  size_t liveCount() const { return live_; }

 private:
  struct Slot {
    CProcessTag* tag;
    uint32_t generation;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;  // indexes of free slots, reused last-freed first
  size_t live_ = 0;
};

}  // namespace orv
