// The registry for the Linux build: the Win32 calls, names and results the
// library and its tests use, over Orvane's own persistent store.
//
// The store is one text file: $ORVANE_REGISTRY if set, otherwise
// $XDG_CONFIG_HOME/orvane/registry, otherwise ~/.config/orvane/registry. A
// missing file is an empty registry. Every call re-reads the file; every call
// that changes something replaces it whole under an exclusive lock (a separate
// "<store>.lock" file), through a flushed temporary file and a rename, so two
// processes never lose each other's keys and a crash leaves the old or the new
// file, never half of one. The format is described in
// src/platform/linux/registry_format.h.
//
// Behaviour follows Windows: key and value names are case-insensitive and
// case-preserving, paths are "\\"-separated, a key with subkeys is not deleted
// (ERROR_ACCESS_DENIED, as Windows answers), a missing key or value is
// ERROR_FILE_NOT_FOUND, an unknown HKEY is ERROR_INVALID_HANDLE, a small buffer
// is ERROR_MORE_DATA. An HKEY names a key by its path, so it stays valid while
// other processes rewrite the file; a handle whose key was deleted answers
// ERROR_KEY_DELETED. A store that cannot be read, or is not a regular file (a
// FIFO or device is never waited on), answers ERROR_CANTREAD, one
// that is not an Orvane store or has an unknown version ERROR_BADDB, a damaged
// one ERROR_REGISTRY_CORRUPT; such a file is never overwritten.
//
// Known differences from Windows: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_USERS are four separate trees (no merged view of
// Software\Classes); there are no volatile keys, security descriptors, key
// classes or last-write times; a handle whose key was deleted and re-created
// by path refers to the new key.
#pragma once

#include "orvane/linux/wintypes.h"

// The predefined roots, sign-extended as on 64-bit Windows.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

// Standard access rights (shared with other object types, hence the guards).
#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000L
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000L
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_WRITE
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_ALL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000L
#endif

// Registry access rights.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ \
  ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & (~SYNCHRONIZE))
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & (~SYNCHRONIZE))
#define KEY_EXECUTE ((KEY_READ) & (~SYNCHRONIZE))
#define KEY_ALL_ACCESS                                                                                    \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                       \
   (~SYNCHRONIZE))

// Key options and creation dispositions.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Results the registry gives beyond those in wintypes.h.
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

struct _SECURITY_ATTRIBUTES;

ORV_PLATFORM_API LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                                DWORD dwOptions, REGSAM samDesired,
                                                struct _SECURITY_ATTRIBUTES* lpSecurityAttributes,
                                                PHKEY phkResult, LPDWORD lpdwDisposition);
ORV_PLATFORM_API LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
ORV_PLATFORM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                              PHKEY phkResult);
ORV_PLATFORM_API LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
ORV_PLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY hKey);
ORV_PLATFORM_API LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                               const BYTE* lpData, DWORD cbData);
// Sets the default value of lpSubKey (created if missing) to the string
// lpData; cbData is ignored and the string's own length is stored.
ORV_PLATFORM_API LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData,
                                             DWORD cbData);
ORV_PLATFORM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                                 LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
ORV_PLATFORM_API LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
ORV_PLATFORM_API LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Subkeys come in case-insensitive name order; lpftLastWriteTime, when given,
// is set to zero (the store keeps no times) and the class is always empty.
ORV_PLATFORM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                              LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                              PFILETIME lpftLastWriteTime);
// Values come in the order they were first set.
ORV_PLATFORM_API LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                              LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                              LPBYTE lpData, LPDWORD lpcbData);
