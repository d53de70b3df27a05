// VARTYPE checks shared by the VARIANT functions of the Linux backend.
#pragma once

#include "orvane/platform.h"

namespace orv::platform {

// True for the types a VARIANT may hold, with the same answers as Windows:
// the automation base types, optionally with VT_ARRAY and/or VT_BYREF, except
// that VT_EMPTY and VT_NULL cannot be referenced or form arrays.
bool IsValidVariantType(VARTYPE vt);

// Fills `view` with a non-owning, by-value image of a VT_BYREF variant (the
// referenced value read through its pointer). Returns E_INVALIDARG for a null
// reference and DISP_E_BADVARTYPE for a reference to a VARIANT that is itself
// a reference. A variant that is not VT_BYREF is copied bit for bit.
HRESULT ReadThroughReference(const VARIANT& src, VARIANT* view);

}  // namespace orv::platform
