/* The C side of c_abi_test.cpp, compiled as C99 with -pedantic: the layout
 * facts as a C compiler sees them, and exported calls made from C. */
#include "api/c_abi.h"

#define ORVANE_C_FACT(name, value) {#name, value},

static const OrvaneCAbiFact kFacts[] = {ORVANE_C_ABI_FACTS(ORVANE_C_FACT)};

const OrvaneCAbiFact* OrvaneCAbiFacts(size_t* count) {
  *count = sizeof kFacts / sizeof kFacts[0];
  return kFacts;
}

DWORD OrvaneCCreateUpdateRead(const WCHAR* name, VARIANT value, VARIANT update, FILETIME stamp, VARIANT* read,
                              WORD* quality, FILETIME* readStamp) {
  const DWORD handle = CreateTag(OrvaneStringFrom(name), value, 0x00C0, TRUE);
  if (handle == ORVANE_INVALID_HANDLE) return ORVANE_INVALID_HANDLE;
  if (!UpdateTagWithTimeStamp(handle, update, 0x0040, stamp)) return ORVANE_INVALID_HANDLE;
  if (!ReadTagWithTimeStamp(handle, read, quality, readStamp)) return ORVANE_INVALID_HANDLE;
  return handle;
}

BOOL OrvaneCUpdateRegistry(CLSID classId, const WCHAR* progId, const WCHAR* description, const WCHAR* path) {
  return UpdateRegistry(classId, OrvaneStringFrom(progId), OrvaneStringFrom(description),
                        OrvaneStringFrom(path));
}
