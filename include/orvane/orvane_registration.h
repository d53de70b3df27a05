// Orvane host API: self-registration. Included by orvane/orvane.h; may also be
// included on its own.
//
// A client finds the server through entries under HKEY_CLASSES_ROOT (on
// Linux, in Orvane's registry store; see orvane/linux/winreg.h). These
// functions write and remove them; they never read them, and none needs
// InitOrvane. The class identifier appears in the entries as
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hexadecimal.
//
// Entries written by UpdateRegistryA (every value a REG_SZ string):
//
//   <ProgID>                       (default) = description
//   <ProgID>\CLSID                 (default) = {clsid}
//   <ProgID>\OPC                   (key only)
//   AppID\{clsid}                  (default) = description
//   Component Categories\{63D5F430-CFE4-11D1-B2C8-0060083BA1FB}   (key only, DA 1.0)
//   Component Categories\{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}   (key only, DA 2.0)
//   Component Categories\{58E13251-AC87-11D1-84D5-00608CB8A7E9}   (key only, AE 1.0)
//   CLSID\{clsid}                  (default) = description, AppID = {clsid}
//   CLSID\{clsid}\Implemented Categories\<each category above>     (keys only)
//   CLSID\{clsid}\LocalServer32    (default) = server path
//   CLSID\{clsid}\ProgID           (default) = ProgID
//
// Each function returns TRUE or FALSE only; the registry's own error is not
// passed on, and a partial registration or removal is left as it is. On
// Windows, writing HKEY_CLASSES_ROOT needs administrator rights.
#pragma once

#include "orvane/orvane_api.h"
#include "orvane/orvane_string.h"
#include "orvane/platform.h"

// BOOL UpdateRegistryA(CLSID classId, LPCWSTR progId, LPCWSTR description, LPCWSTR serverPath)
//
// Remembers `classId` as the server's class identifier (as InitOrvane does)
// and writes the entries above, creating keys that are missing and replacing
// the values of keys that exist, so registering twice leaves one set of
// entries. `serverPath` is the command line COM starts the server with.
// A null description or path is the empty string.
//
// Returns TRUE.
// Errors: FALSE when a key cannot be created (entries written before stay),
// or when `progId` is null, empty or contains '\' (it would name the root of
// HKEY_CLASSES_ROOT or a key of another server). Failures to write a value,
// or the shared Component Categories keys, do not make it fail.
//
// Example:
//   const CLSID id = {0x00000a12, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x02, 0x03, 0x04}};
//   UpdateRegistryA(id, OLESTR("Demo.Server.1"), OLESTR("Demo OPC server"), OLESTR("C:\\Demo\\demo.exe"));
ORVANE_API BOOL UpdateRegistryA(CLSID classId, LPCWSTR progId, LPCWSTR description, LPCWSTR serverPath);
// UpdateRegistryA with the texts as OrvaneStrings.
ORVANE_API BOOL UpdateRegistry(CLSID classId, OrvaneString progId, OrvaneString description,
                               OrvaneString serverPath);
// UpdateRegistryA with the class identifier by pointer; FALSE when it is null.
ORVANE_API BOOL UpdateRegistryB(const CLSID* classId, LPCWSTR progId, LPCWSTR description,
                                LPCWSTR serverPath);

// BOOL UnregisterServerA(CLSID classId, LPCWSTR progId)
//
// Removes the entries UpdateRegistryA wrote for `classId` and `progId`, and
// the AppID entry with the service values of AddLocalServiceKeysToRegistry.
// The shared Component Categories keys stay. The remembered class identifier
// is not changed. An entry already missing below a key that exists counts as
// removed.
//
// Returns TRUE when every entry is gone.
// Errors: FALSE, removing nothing, when HKEY_CLASSES_ROOT\<progId> does not
// exist (or `progId` is null, empty or contains '\'); FALSE, after removing
// the ProgID entries, when CLSID\{clsid} or its Implemented Categories key
// is missing (the AppID entry then stays too), or when AppID\{clsid} is;
// FALSE, after removing all it could, when a key of the entries exists but
// cannot be removed: the registry cannot be written (not an administrator on
// Windows), or the host added keys of its own below it, which stay with
// their parents.
ORVANE_API BOOL UnregisterServerA(CLSID classId, LPCWSTR progId);
// UnregisterServerA with the ProgID as an OrvaneString.
ORVANE_API BOOL UnregisterServer(CLSID classId, OrvaneString progId);
// UnregisterServerA with the class identifier by pointer; FALSE when it is null.
ORVANE_API BOOL UnregisterServerB(const CLSID* classId, LPCWSTR progId);

// BOOL AddLocalServiceKeysToRegistry(LPCWSTR serviceName)
//
// Registers the server as the Windows service `serviceName`: sets
// AppID\{clsid}\LocalService to the name and ServiceParameters to "-Service",
// for the class identifier given last to InitOrvane or UpdateRegistryA (all
// zero if neither ran). A null name is the empty string.
//
// Returns TRUE when both values were set.
// Errors: FALSE when AppID\{clsid} does not exist (register first) or a value
// cannot be set.
ORVANE_API BOOL AddLocalServiceKeysToRegistry(LPCWSTR serviceName);
