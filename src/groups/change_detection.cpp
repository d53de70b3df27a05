#include "groups/change_detection.h"

#include <cmath>

namespace orv {

namespace {

bool IsComparedType(VARTYPE type) {
  switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
      return true;
    default:
      return false;
  }
}

// The value as VT_R4 by the automation conversion rules; false when it does
// not convert (a VT_R8 beyond the float range, a string that is no number).
bool AsFloat(const VARIANT& value, FLOAT* result) {
  if (value.vt == VT_R4) {
    *result = value.fltVal;
    return true;
  }
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_R4))) return false;
  *result = converted.fltVal;
  return true;
}

}  // namespace

ReferenceValue ReferenceOf(const VARIANT& value) {
  ReferenceValue reference;
  reference.type = value.vt;
  if (IsComparedType(value.vt)) reference.asFloatValid = AsFloat(value, &reference.asFloat);
  return reference;
}

bool IsChanged(FLOAT percentDeadband, const ReferenceValue& reference, const VARIANT& newValue) {
  if (percentDeadband == 0.0f) return true;
  if (!IsComparedType(reference.type)) return true;
  FLOAT latest = 0.0f;
  if (!reference.asFloatValid || !AsFloat(newValue, &latest)) return true;
  const FLOAT last = reference.asFloat;
  if (last == 0.0f) return latest != 0.0f;
  const FLOAT percent = std::fabs((latest - last) / last * 100.0f);
  return percent >= percentDeadband;
}

}  // namespace orv
