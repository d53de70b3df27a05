#include "groups/change_detection.h"

#include <cfloat>
#include <cmath>

namespace orv {

bool IsDeadbandType(VARTYPE type) {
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

namespace {

// The value as VT_R4 by the automation conversion rules; false when it does
// not convert (a VT_R8 beyond the float range, a string that is no number).
bool AsFloat(const VARIANT& value, FLOAT* result) {
  // The numeric types directly, as the conversion rules convert them (a
  // VT_R8 beyond the float range does not convert): this runs for every
  // update of every item, where a general conversion costs more than the
  // rest of the update.
  switch (value.vt) {
    case VT_R4:
      *result = value.fltVal;
      return true;
    case VT_R8:
      if (value.dblVal < -FLT_MAX || value.dblVal > FLT_MAX) return false;
      *result = static_cast<FLOAT>(value.dblVal);
      return true;
    case VT_I2:
      *result = static_cast<FLOAT>(value.iVal);
      return true;
    case VT_I4:
      *result = static_cast<FLOAT>(value.lVal);
      return true;
    case VT_UI1:
      *result = static_cast<FLOAT>(value.bVal);
      return true;
    case VT_UI2:
      *result = static_cast<FLOAT>(value.uiVal);
      return true;
    case VT_UI4:
      *result = static_cast<FLOAT>(value.ulVal);
      return true;
    default:
      break;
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
  if (IsDeadbandType(value.vt)) reference.asFloatValid = AsFloat(value, &reference.asFloat);
  return reference;
}

bool IsChanged(FLOAT percentDeadband, const ReferenceValue& reference, const VARIANT& newValue) {
  if (percentDeadband == 0.0f) return true;
  if (!IsDeadbandType(reference.type)) return true;
  FLOAT latest = 0.0f;
  if (!reference.asFloatValid || !AsFloat(newValue, &latest)) return true;
  const FLOAT last = reference.asFloat;
  if (last == 0.0f) return latest != 0.0f;
  const FLOAT percent = std::fabs((latest - last) / last * 100.0f);
  return percent >= percentDeadband;
}

}  // namespace orv
