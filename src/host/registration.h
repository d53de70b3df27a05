// Self-registration: the registry entries that let clients find the server
// (the exported functions are declared in orvane/orvane_registration.h).
// Writes and removes entries under HKEY_CLASSES_ROOT through the platform's
// registry calls and never reads them; the class identifier it remembers is
// the library state's.
#pragma once

#include "orvane/orvane.h"
#include "tagdb/process_tag.h"

namespace orv {

// The 38-character text of a class identifier as the registry entries carry
// it: braces, lower-case hexadecimal digits with leading zeros, hyphens after
// the 8th, 12th, 16th and 20th digit ("{00000a12-0000-...}").
WString ClassIdText(const CLSID& classId);

// The OPC component categories a server registers under, in the order they
// are written (Data Access 1.0, 2.0 and 3.0, Alarms and Events 1.0).
extern const WCHAR* const kOpcServerCategories[4];

}  // namespace orv
