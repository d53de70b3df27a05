// The change test of a client item: does a new tag value differ enough from
// the last value that counted as a change to be sent again?
#pragma once

#include "orvane/platform.h"

namespace orv {

// The last value that counted as a change, kept as the deadband test reads
// it: its type and, for the seven numeric types the test compares, its value
// as VT_R4. The test never looks at anything else, so the item keeps these
// eight bytes instead of a deep copy of the value (a string or an array
// would otherwise be stored twice in every item).
struct ReferenceValue {
  VARTYPE type = VT_EMPTY;  // a new item has no reference yet
  bool asFloatValid = false;
  FLOAT asFloat = 0.0f;
};

// True for the seven types the deadband test compares (VT_I2, VT_I4, VT_R4,
// VT_R8, VT_UI1, VT_UI2, VT_UI4): the analog items, the only ones an item
// deadband applies to.
bool IsDeadbandType(VARTYPE type);

// The reference `value` gives when it counts as a change.
ReferenceValue ReferenceOf(const VARIANT& value);

// True when `newValue` counts as a change against `reference` with the
// group's percent deadband:
//   - a deadband of exactly 0.0 makes every update a change;
//   - a reference of any type but VT_I2, VT_I4, VT_R4, VT_R8, VT_UI1, VT_UI2
//     and VT_UI4 (VT_EMPTY included) makes every update a change;
//   - otherwise both are taken as VT_R4 (any that does not convert is a
//     change); from a reference of 0.0 any other value is a change; else the
//     change is |(new - reference) / reference * 100| as a 32-bit float, and
//     it counts when it is at least the deadband (so a negative deadband
//     makes every update a change).
bool IsChanged(FLOAT percentDeadband, const ReferenceValue& reference, const VARIANT& newValue);

}  // namespace orv
