// VARTYPE checks shared by the VARIANT functions of the Linux backend.
#pragma once

#include "orvane/platform.h"

namespace orv::platform {

// Bytes of one value of the base type `vt`, as an array element or behind a
// VT_BYREF pointer; 0 for types that have no such value (VT_EMPTY, VT_NULL,
// VT_RECORD and invalid numbers).
inline ULONG ValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// True for the types a VARIANT may hold, with the same answers as Windows:
// the automation base types, optionally with VT_ARRAY and/or VT_BYREF, except
// that VT_EMPTY and VT_NULL cannot be referenced or form arrays.
bool IsValidVariantType(VARTYPE vt);

// Fills `view` with a non-owning, by-value image of a VT_BYREF variant (the
// referenced value read through its pointer). Returns E_INVALIDARG for a null
// reference and DISP_E_BADVARTYPE for a reference to a VARIANT that is itself
// a reference or has a type no VARIANT may have. A variant that is not
// VT_BYREF is copied bit for bit.
HRESULT ReadThroughReference(const VARIANT& src, VARIANT* view);

}  // namespace orv::platform
