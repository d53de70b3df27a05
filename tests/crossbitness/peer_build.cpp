/*
 * Finds the peer build's files and each bitness's regsvr32, and reads class registrations from a
 * chosen registry view. Nothing is cached, so each call asks the system again, and a failed lookup
 * comes back as an empty string or false.
 */
#include "crossbitness/peer_build.h"

#include <vector>

namespace orv::xbit {

WString PeerBuild(const WCHAR* fileName) {
  // Asked with no buffer, the call returns the size including the terminating null, or 0 when the
  // variable is missing.
  const DWORD length = GetEnvironmentVariableW(OLESTR("ORVANE_PEER_BUILD"), nullptr, 0);
  if (length == 0) return WString();
  std::vector<WCHAR> directory(length);
  GetEnvironmentVariableW(OLESTR("ORVANE_PEER_BUILD"), directory.data(), length);
  return WString(directory.data()) + OLESTR("\\") + fileName;
}

WString OwnRegsvr32() {
  WCHAR directory[MAX_PATH + 1] = {};
  GetSystemDirectoryW(directory, MAX_PATH + 1);
  return WString(directory) + OLESTR("\\regsvr32.exe");
}

// A 32-bit process reaches the 64-bit system directory as "Sysnative" (its
// "System32" is redirected to SysWOW64); a 64-bit one names SysWOW64.
WString PeerRegsvr32() {
  WCHAR directory[MAX_PATH + 1] = {};
  if (RunsUnderWow64()) {
    GetWindowsDirectoryW(directory, MAX_PATH + 1);
    return WString(directory) + OLESTR("\\Sysnative\\regsvr32.exe");
  }
  GetSystemWow64DirectoryW(directory, MAX_PATH + 1);
  return WString(directory) + OLESTR("\\regsvr32.exe");
}

WString ClassesText(const WString& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return WString();
  WCHAR text[MAX_PATH + 1] = {};
  // A registry string may be stored without its null, so the last element of the zeroed array is
  // held back: 522 bytes, 520 offered. A longer value fails the query and gives an empty string.
  DWORD size = sizeof text - sizeof(WCHAR);
  DWORD type = 0;
  const LONG read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_SZ ? WString(text) : WString();
}

bool ClassesKeyExists(const WString& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace orv::xbit
