// registry_writer <store path> <key prefix> <count>
//
// A second process for the registry tests: creates <count> keys
// HKEY_CURRENT_USER\<key prefix>\k<i>, each with its default value "v<i>", in
// the store at <store path> (on Windows, the store argument is ignored: the
// system registry is the store). Exits 0 when every call succeeded, 1 after
// the first failure, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvane/platform.h"

namespace {

using WString = std::basic_string<WCHAR>;

WString Widen(const std::string& text) {
  return WString(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: registry_writer <store path> <key prefix> <count>\n");
    return 2;
  }
#ifndef _WIN32
  setenv("ORVANE_REGISTRY", argv[1], 1);
#endif
  const WString prefix = Widen(argv[2]);
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const WString path = prefix + Widen("\\k" + std::to_string(i));
    const WString value = Widen("v" + std::to_string(i));
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
      rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
      RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "registry_writer: key %d failed with %ld\n", i, static_cast<long>(rc));
      return 1;
    }
  }
  return 0;
}
