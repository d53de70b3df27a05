// VariantInit, VariantClear, VariantCopy and VariantCopyInd: ownership of the
// strings, arrays and interfaces a VARIANT holds.
#include <cstring>

#include "orvane/platform.h"
#include "platform/linux/oleaut32/variant_types.h"

namespace orv::platform {

namespace {

bool IsValidBaseType(VARTYPE base) {
  if (base == 15) return false;  // unused number between VT_DECIMAL and VT_I1
  return base <= VT_UINT || base == VT_RECORD;
}

}  // namespace

bool IsValidVariantType(VARTYPE vt) {
  const VARTYPE modifiers = vt & ~VT_TYPEMASK;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (modifiers & ~(VT_ARRAY | VT_BYREF)) return false;
  if (!IsValidBaseType(base)) return false;
  return modifiers == 0 || base > VT_NULL;
}

HRESULT ReadThroughReference(const VARIANT& src, VARIANT* view) {
  std::memcpy(view, &src, sizeof(VARIANT));
  if (!(src.vt & VT_BYREF)) return S_OK;
  if (!src.byref) return E_INVALIDARG;
  const VARTYPE target = src.vt & ~VT_BYREF;
  if (target == VT_VARIANT) {
    const VARIANT* inner = src.pvarVal;
    // The referenced VARIANT is checked as a VARIANT argument would be: a
    // copy of one with an unknown type could never be cleared again.
    if ((inner->vt & VT_BYREF) || !IsValidVariantType(inner->vt)) return DISP_E_BADVARTYPE;
    std::memcpy(view, inner, sizeof(VARIANT));
    return S_OK;
  }
  if (target == VT_DECIMAL) {
    view->decVal = *src.pdecVal;
    view->vt = VT_DECIMAL;
    return S_OK;
  }
  if (target & VT_ARRAY) {
    view->parray = *src.pparray;
  } else {
    view->llVal = 0;
    std::memcpy(&view->llVal, src.byref, ValueSize(target));
  }
  view->vt = target;
  return S_OK;
}

}  // namespace orv::platform

using orv::platform::IsValidVariantType;
using orv::platform::ReadThroughReference;

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg) pvarg->vt = VT_EMPTY;
}

// Windows dereferences a null argument; the Linux backend reports E_INVALIDARG.
HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!IsValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      // A locked array stays where it is, so that it is neither freed under
      // its user nor leaked.
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
      if (pvarg->punkVal) pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

namespace {

// Deep copy of a by-value or by-reference variant into `dst`, whose previous
// content the caller has already released.
HRESULT CopyInto(VARIANT* dst, const VARIANT& src) {
  std::memcpy(dst, &src, sizeof(VARIANT));
  if (src.vt & VT_BYREF) return S_OK;
  if (src.vt & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(src.parray, &dst->parray);
    if (FAILED(hr)) dst->vt = VT_EMPTY;
    return hr;
  }
  switch (src.vt) {
    case VT_BSTR:
      if (src.bstrVal) {
        dst->bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src.bstrVal), SysStringByteLen(src.bstrVal));
        if (!dst->bstrVal) {
          dst->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
      }
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (src.punkVal) src.punkVal->AddRef();
      return S_OK;
    case VT_RECORD:
      // Records need IRecordInfo, which the Linux backend does not provide.
      dst->vt = VT_EMPTY;
      return DISP_E_BADVARTYPE;
    default:
      return S_OK;
  }
}

// Copies `src` (already checked) over `dst`, which may be the same variant.
HRESULT Assign(VARIANTARG* dst, const VARIANT& src) {
  VARIANT fresh;
  HRESULT hr = CopyInto(&fresh, src);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dst);
  if (FAILED(hr)) {
    VariantClear(&fresh);
    return hr;
  }
  std::memcpy(dst, &fresh, sizeof(VARIANT));
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  return Assign(pvargDest, *pvargSrc);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = ReadThroughReference(*pvargSrc, &view);
  if (FAILED(hr)) return hr;
  if (pvarDest == pvargSrc && !(pvargSrc->vt & VT_BYREF)) return S_OK;
  return Assign(pvarDest, view);
}
