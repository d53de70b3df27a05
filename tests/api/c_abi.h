/* What a C translation unit sees of the host API, for c_abi_test.cpp to hold
 * against C++: the layout of every type that crosses the library boundary, and
 * calls of the exported functions that pass structures by value. */
#ifndef ORVANE_TESTS_API_C_ABI_H
#define ORVANE_TESTS_API_C_ABI_H

#include <stddef.h>

#include "orvane/orvane.h"

/* FACT(name, value) for each fact; the same list is computed by the C
 * compiler (c_abi.c) and the C++ compiler (c_abi_test.cpp). */
#define ORVANE_C_ABI_TYPE(FACT, type) \
  FACT(sizeof_##type, sizeof(type))   \
  FACT(alignof_##type, ORVANE_TEST_ALIGNOF(type))
#define ORVANE_C_ABI_FACTS(FACT)                                   \
  ORVANE_C_ABI_TYPE(FACT, WCHAR)                                   \
  ORVANE_C_ABI_TYPE(FACT, BOOL)                                    \
  ORVANE_C_ABI_TYPE(FACT, WORD)                                    \
  ORVANE_C_ABI_TYPE(FACT, DWORD)                                   \
  ORVANE_C_ABI_TYPE(FACT, LONG)                                    \
  ORVANE_C_ABI_TYPE(FACT, SIZE_T)                                  \
  ORVANE_C_ABI_TYPE(FACT, HRESULT)                                 \
  ORVANE_C_ABI_TYPE(FACT, DATE)                                    \
  ORVANE_C_ABI_TYPE(FACT, BSTR)                                    \
  ORVANE_C_ABI_TYPE(FACT, GUID)                                    \
  ORVANE_C_ABI_TYPE(FACT, FILETIME)                                \
  ORVANE_C_ABI_TYPE(FACT, SYSTEMTIME)                              \
  ORVANE_C_ABI_TYPE(FACT, CY)                                      \
  ORVANE_C_ABI_TYPE(FACT, DECIMAL)                                 \
  ORVANE_C_ABI_TYPE(FACT, VARIANT)                                 \
  ORVANE_C_ABI_TYPE(FACT, SAFEARRAYBOUND)                          \
  ORVANE_C_ABI_TYPE(FACT, SAFEARRAY)                               \
  ORVANE_C_ABI_TYPE(FACT, OrvaneString)                            \
  ORVANE_C_ABI_TYPE(FACT, POINT)                                   \
  ORVANE_C_ABI_TYPE(FACT, MSG)                                     \
  ORVANE_C_ABI_TYPE(FACT, WNDCLASSW)                               \
  ORVANE_C_ABI_TYPE(FACT, FORMATETC)                               \
  ORVANE_C_ABI_TYPE(FACT, STGMEDIUM)                               \
  ORVANE_C_ABI_TYPE(FACT, CONNECTDATA)                             \
  FACT(offset_GUID_Data4, offsetof(GUID, Data4))                   \
  FACT(offset_FILETIME_high, offsetof(FILETIME, dwHighDateTime))   \
  FACT(offset_DECIMAL_Hi32, offsetof(DECIMAL, Hi32))               \
  FACT(offset_DECIMAL_Lo64, offsetof(DECIMAL, Lo64))               \
  FACT(offset_VARIANT_lVal, offsetof(VARIANT, lVal))               \
  FACT(offset_VARIANT_decVal, offsetof(VARIANT, decVal))           \
  FACT(offset_VARIANT_pRecInfo, offsetof(VARIANT, pRecInfo))       \
  FACT(offset_SAFEARRAY_pvData, offsetof(SAFEARRAY, pvData))       \
  FACT(offset_OrvaneString_length, offsetof(OrvaneString, length)) \
  FACT(offset_MSG_pt, offsetof(MSG, pt))                           \
  FACT(offset_STGMEDIUM_pUnkForRelease, offsetof(STGMEDIUM, pUnkForRelease))

typedef struct OrvaneCAbiFact {
  const char* name;
  size_t value;
} OrvaneCAbiFact;

#ifdef __cplusplus
#define ORVANE_TEST_ALIGNOF(type) alignof(type)
extern "C" {
#else
#define ORVANE_TEST_ALIGNOF(type) __alignof__(type)
#endif

/* The facts as the C compiler computes them; *count receives their number. */
const OrvaneCAbiFact* OrvaneCAbiFacts(size_t* count);

/* Creates the tag `name` from C with CreateTag (an OrvaneString by value) and
 * the VARIANT `value` by value, updates it to `update` with the timestamp
 * `stamp` by value, and reads it back into *read, *quality and *readStamp.
 * Returns the handle, or ORVANE_INVALID_HANDLE when a call failed. */
DWORD OrvaneCCreateUpdateRead(const WCHAR* name, VARIANT value, VARIANT update, FILETIME stamp, VARIANT* read,
                              WORD* quality, FILETIME* readStamp);

/* UpdateRegistry from C: the CLSID and three OrvaneStrings by value. */
BOOL OrvaneCUpdateRegistry(CLSID classId, const WCHAR* progId, const WCHAR* description, const WCHAR* path);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_TESTS_API_C_ABI_H */
