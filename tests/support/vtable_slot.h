// The vtable slot of an interface method, for tests that hold COM interfaces
// to their published slot order on both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "orvane/platform.h"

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

// A parameter as the ABI passes it: an enumeration as its 32-bit integer.
template <class T>
using RawParameter = std::conditional_t<std::is_enum_v<T>, DWORD, T>;

// A call of `method` on `object` through its vtable slot, with every
// enumeration parameter passed as the 32-bit integer it is on the wire and
// in the ABI: a test can then send a value the enumeration does not declare,
// as a client may (converting that value to the enumeration type in the test
// would be undefined).
template <class Interface, class Object, class... Params>
HRESULT CallThroughSlot(Object* object, HRESULT (STDMETHODCALLTYPE Interface::*method)(Params...),
                        RawParameter<Params>... args) {
  using Raw = HRESULT(STDMETHODCALLTYPE*)(Interface*, RawParameter<Params>...);
  Interface* self = object;
  void** vtable = *reinterpret_cast<void***>(self);
  return reinterpret_cast<Raw>(vtable[SlotOf(method)])(self, args...);
}

// One row of a slot table: the method's name, the slot it sits in, the
// published slot.
struct SlotCase {
  const char* method;
  ptrdiff_t slot;
  ptrdiff_t expected;
};

}  // namespace orv::test
