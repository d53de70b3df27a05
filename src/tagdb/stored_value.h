// How values enter and leave the address space.
//
// Entering: the host's VARIANTs are checked before they are copied, because
// the library keeps them beyond the call and the copy trusts what it is given.
// Only self-contained values of the automation types are stored: no
// references to the caller's memory (VT_BYREF) at any depth, no records, no
// arrays whose descriptor contradicts itself or has no data, no array
// reached twice, and no arrays nested deeper than ORVANE_MAX_VALUE_NESTING.
//
// Leaving: releasing a value can run foreign code (the Release of a
// VT_UNKNOWN or VT_DISPATCH value, or of one inside an array, belongs to the
// host or a client), and that code may call the library again, even remove
// the tag whose value is being replaced. So a value taken out of a record
// under the global lock is moved into a ScopedVariant that the caller
// declared before taking the lock: it is cleared after the lock is released,
// when the library no longer holds a pointer to the record.
#pragma once

#include <cstdint>
#include <cstring>

#include "orvane/platform.h"

namespace orv {

// A VARIANT owned by one scope and cleared when the scope ends.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&value_); }
  // An empty value (what most updates leave here) needs no call to clear.
  ~ScopedVariant() {
    if (value_.vt != VT_EMPTY) VariantClear(&value_);
  }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  VARIANT& get() { return value_; }
  const VARIANT& get() const { return value_; }
  // Exchanges the contents with `slot`, bit for bit: nothing is copied or
  // released, so this cannot fail and runs no foreign code.
  void swap(VARIANT& slot) noexcept;

 private:
  VARIANT value_;
};

// True when `value` may be stored (see the top of this header). Reads only
// the value and the array descriptors' own fields, never the bytes in front
// of a descriptor, whose presence only the features flags tell. Its cost is
// linear in the size of the value. False also when memory runs out.
bool IsStorableValue(const VARIANT& value);

// A deep copy of a storable `source` into `copy` (which must be empty).
// False, with `copy` still empty, when the value is refused or memory runs out.
bool CopyStorableValue(const VARIANT& source, ScopedVariant& copy);

// True for the scalar types whose value owns nothing: copying one is copying
// its bytes, and clearing one releases nothing. (VT_EMPTY, VT_NULL, the
// integers, VT_BOOL, the floating types, VT_ERROR, VT_CY, VT_DATE and
// VT_DECIMAL: every one is below 32, so one mask answers.)
inline bool OwnsNothing(VARTYPE vt) {
  constexpr uint32_t kScalars = (1u << VT_EMPTY) | (1u << VT_NULL) | (1u << VT_I1) | (1u << VT_UI1) |
                                (1u << VT_I2) | (1u << VT_UI2) | (1u << VT_BOOL) | (1u << VT_I4) |
                                (1u << VT_UI4) | (1u << VT_INT) | (1u << VT_UINT) | (1u << VT_R4) |
                                (1u << VT_ERROR) | (1u << VT_I8) | (1u << VT_UI8) | (1u << VT_R8) |
                                (1u << VT_CY) | (1u << VT_DATE) | (1u << VT_DECIMAL);
  return vt < 32 && ((kScalars >> vt) & 1u) != 0;
}

// ReplaceValue for every value that is not a scalar stored over a scalar.
bool ReplaceOwningValue(VARIANT& slot, const VARIANT& source, ScopedVariant& replaced);

// Stores a deep copy of a storable `source` in `slot` (a record's value) and
// moves the value `slot` held into `replaced` (which must be empty), for the
// caller to release once the global lock is released. False, with nothing
// changed, when the value is refused or memory runs out.
inline bool ReplaceValue(VARIANT& slot, const VARIANT& source, ScopedVariant& replaced) {
  // The common case, stored in place: a scalar is its bytes (a DECIMAL
  // fills the whole VARIANT), so there is nothing to check, allocate or clear.
  if (OwnsNothing(source.vt) && OwnsNothing(slot.vt)) {
    std::memcpy(&slot, &source, sizeof(VARIANT));
    return true;
  }
  return ReplaceOwningValue(slot, source, replaced);
}

}  // namespace orv
