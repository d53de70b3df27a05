// Automation services for the Linux build: BSTR strings, SAFEARRAYs and the
// VARIANT functions, with the names, signatures and results of their Win32
// counterparts in oleaut32.
//
// Conversions follow the automation rules of an en-US system: the locale
// argument of VariantChangeTypeEx is accepted and otherwise ignored.
#pragma once

#include "orvane/linux/wintypes.h"

// VariantChangeType(Ex) flags. Orvane itself always passes 0.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10
#define VARIANT_CALENDAR_THAI 0x20
#define VARIANT_CALENDAR_GREGORIAN 0x40
#define VARIANT_USE_NLS 0x80

// ---------------------------------------------------------------------------
// BSTR: a 32-bit byte count, the characters, then a NUL. The BSTR points at
// the first character, so it reads as a zero-terminated string too.

ORV_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz);
ORV_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
ORV_PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
ORV_PLATFORM_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
ORV_PLATFORM_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
ORV_PLATFORM_API void SysFreeString(BSTR bstrString);
ORV_PLATFORM_API UINT SysStringLen(BSTR pbstr);
ORV_PLATFORM_API UINT SysStringByteLen(BSTR bstr);

// ---------------------------------------------------------------------------
// SAFEARRAY. Bounds are stored as Windows stores them: rgsabound[0] holds the
// last dimension given to SafeArrayCreate. Dimension numbers (nDim) count from
// 1 for the first dimension given, and index vectors list the first dimension
// first; the first dimension varies fastest in memory.
//
// SafeArrayCopy (and VariantCopy of an array) reads the 16 bytes in front of
// a descriptor only when its features say they exist (FADF_HAVEIID,
// FADF_HAVEVARTYPE), so a descriptor its user built at exactly its own size
// is copied safely. Beyond Windows, it refuses what it cannot copy soundly:
// no dimensions, element size 0 or one that does not fit the features, or
// elements without data (E_INVALIDARG); records (DISP_E_BADVARTYPE, as
// VariantCopy refuses VT_RECORD); and arrays of VARIANTs nested more than 256
// deep (E_OUTOFMEMORY, where Windows would exhaust its stack).

ORV_PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
ORV_PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
ORV_PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
ORV_PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* psa);
ORV_PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
ORV_PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
ORV_PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
ORV_PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
ORV_PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
ORV_PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
ORV_PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
ORV_PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* psa);
ORV_PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
ORV_PLATFORM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
ORV_PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
ORV_PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
ORV_PLATFORM_API HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// ---------------------------------------------------------------------------
// VARIANT

ORV_PLATFORM_API void VariantInit(VARIANTARG* pvarg);
ORV_PLATFORM_API HRESULT VariantClear(VARIANTARG* pvarg);
ORV_PLATFORM_API HRESULT VariantCopy(VARIANTARG* pvargDest, VARIANTARG* pvargSrc);
ORV_PLATFORM_API HRESULT VariantCopyInd(VARIANT* pvarDest, VARIANTARG* pvargSrc);
ORV_PLATFORM_API HRESULT VariantChangeType(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, USHORT wFlags,
                                           VARTYPE vt);
ORV_PLATFORM_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, LCID lcid,
                                             USHORT wFlags, VARTYPE vt);
