// Small helpers for tests that read and write registry values: UTF-16 text in
// and out of REG_SZ bytes, raw value bytes, subkey names.
#pragma once

#include <string>
#include <vector>

#include "orvane/platform.h"

namespace orv::test {

using WString = std::basic_string<WCHAR>;

// ASCII text as UTF-16.
inline WString Widen(const std::string& text) {
  return WString(text.begin(), text.end());
}

// Bytes of a REG_SZ value holding `text`, its terminator included.
inline DWORD ByteSize(const WString& text) {
  return static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
}

inline std::vector<BYTE> BytesOf(const WString& text) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(begin, begin + ByteSize(text));
}

inline LSTATUS SetString(HKEY key, LPCWSTR name, const WString& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), ByteSize(text));
}

// The raw bytes of a value, or the failure result.
inline LSTATUS QueryBytes(HKEY key, LPCWSTR name, std::vector<BYTE>* bytes, DWORD* type = nullptr) {
  DWORD size = 0;
  LSTATUS rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  bytes->assign(size, 0);
  return RegQueryValueExW(key, name, nullptr, type, bytes->data(), &size);
}

// The names of a key's subkeys, in enumeration order.
inline std::vector<WString> SubkeyNames(HKEY key) {
  std::vector<WString> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

}  // namespace orv::test
