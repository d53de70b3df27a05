// The properties clients read of a tag: the six standard ones, computed from
// the tag record each time, then the host's own (the record's `properties`,
// IDs 7 and above) in the order the host set them.
//
// Every function here runs with the global lock held by the caller.
#pragma once

#include <vector>

#include "tagdb/process_tag.h"

namespace orv {

// One row of a property listing.
struct PropertyRow {
  DWORD id;
  const WCHAR* description;  // the record's own text for a host property
  VARTYPE dataType;
};

constexpr DWORD kStandardPropertyCount = 6;

// IDs 1 to 6 with their descriptions and the types reported for them. The
// value's type is the tag's current one, which only PropertyRowsOf knows: its
// row here says VT_EMPTY.
extern const PropertyRow kStandardProperties[kStandardPropertyCount];

// The rows of every property of `tag`: the six standard ones, then the host's.
std::vector<PropertyRow> PropertyRowsOf(const CProcessTag& tag);

// Reads property `id` of `tag` into `value` (which the caller has
// initialised and owns afterwards): S_OK; OPC_E_INVALID_PID when the tag has
// no such property (`value` stays empty); E_OUTOFMEMORY when the value cannot
// be copied.
HRESULT ReadProperty(const CProcessTag& tag, DWORD id, VARIANT* value);

// True when `tag` has property `id` (standard or the host's).
bool HasProperty(const CProcessTag& tag, DWORD id);

// The timestamp property's value: the UTC file time in the machine's local
// time as an automation date, in whole seconds (milliseconds dropped); 0.0
// when the time cannot be converted.
DATE LocalTimestampDate(const FILETIME& utc);

}  // namespace orv
