// CIOPCStringEnum: an IEnumString over its own copies of a list of strings
// (group names, browse results). It holds no reference on any other object.
#pragma once

#include <string>

#include "com/enumerator.h"
#include "orvane/platform.h"

class CIOPCStringEnum final
    : public orv::ListEnumerator<CIOPCStringEnum, IEnumString, std::basic_string<WCHAR>> {
 public:
  static const orv::InterfaceEntry<CIOPCStringEnum> kInterfaces[2];

  CIOPCStringEnum() = default;
  CIOPCStringEnum(const CIOPCStringEnum& other) = default;

  // Up to celt strings from the cursor on, each a new task-memory copy the
  // client frees: S_OK when all celt were given, S_FALSE when fewer were
  // left (none at the end), *pceltFetched (when given) always written. A
  // null rgelt with celt other than 0 is E_INVALIDARG; a null pceltFetched
  // with celt other than 1 E_POINTER before anything else; an empty list or
  // the cursor at the end S_FALSE; celt 0 is S_OK with nothing written.
  // When a copy cannot be allocated the strings handed so far are freed,
  // the cursor is left where it was and the result is E_OUTOFMEMORY.
  STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override;

 private:
  friend class orv::ComObject<CIOPCStringEnum, IEnumString>;
  ~CIOPCStringEnum() = default;
};
