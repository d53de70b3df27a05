// The vtable slot of an interface method, for tests that hold COM interfaces
// to their published slot order on both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orv::test {

// g++ (on Linux and for mingw-w64 alike) represents a pointer to a virtual
// member function as one plus the byte offset of its slot, followed by the
// this-adjustment. -1: not a virtual function.
template <typename Method>
ptrdiff_t SlotOf(Method method) {
  struct Representation {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  };
  static_assert(sizeof(Method) == sizeof(Representation), "g++ member-function pointer");
  Representation r;
  std::memcpy(&r, &method, sizeof r);
  if ((r.pointer & 1) == 0) return -1;
  return static_cast<ptrdiff_t>((r.pointer - 1) / sizeof(void*));
}

// One row of a slot table: the method's name, the slot it sits in, the
// published slot.
struct SlotCase {
  const char* method;
  ptrdiff_t slot;
  ptrdiff_t expected;
};

}  // namespace orv::test
