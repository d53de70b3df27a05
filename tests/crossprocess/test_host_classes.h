// Classes the console client's tests register (LocalServer32 only) to
// client_test_host, in one mode each, under class identifiers of their own.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "crossprocess/processes.h"

namespace orv::xproc {

inline const WCHAR* const kTestHostExe = OLESTR("client_test_host.exe");

// The LocalServer32 command line of `program` in `mode`, for `classId`.
inline WString TestHostCommand(const WString& program, const WCHAR* mode, const WCHAR* classId) {
  return OLESTR("\"") + program + OLESTR("\" ") + mode + OLESTR(" ") + classId;
}

inline void RegisterTestHost(const WCHAR* classId, const WString& commandLine) {
  const WString key = OLESTR("CLSID\\") + WString(classId) + OLESTR("\\LocalServer32");
  HKEY opened = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine.c_str()),
                 static_cast<DWORD>((commandLine.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(opened);
}

inline void UnregisterTestHost(const WCHAR* classId) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (OLESTR("CLSID\\") + WString(classId)).c_str());
}

}  // namespace orv::xproc
