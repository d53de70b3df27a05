/*
 * Both conversions end in VariantChangeTypeEx: a null pointer gives E_INVALIDARG, others
 * E_NOTIMPL, with d untouched.
 */
#include "orvane/platform.h"
HRESULT VariantChangeTypeEx(VARIANTARG* d, VARIANTARG* s, LCID, USHORT, VARTYPE) {
  if (!d || !s) return E_INVALIDARG;
  return E_NOTIMPL;
}
HRESULT VariantChangeType(VARIANTARG* d, VARIANTARG* s, USHORT f, VARTYPE vt) {
  return VariantChangeTypeEx(d, s, 0, f, vt);
}
