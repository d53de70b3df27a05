/*
 * Text conversion asks Windows for the size first and then converts into a buffer of that size.
 * Enumerated strings are copied in batches and their COM memory is freed on the way.
 */
#include "com_support.h"

namespace client {

std::string Narrow(const WCHAR* text) {
  if (text == nullptr) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], bytes, nullptr, nullptr);
  // The length includes the terminating null, so "A" gives 2 bytes and is cut to 1.
  narrow.resize(static_cast<size_t>(bytes - 1));
  return narrow;
}

WString Widen(const std::string& text) {
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (chars <= 1) return WString();
  WString wide(static_cast<size_t>(chars), 0);
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], chars);
  wide.resize(static_cast<size_t>(chars - 1));
  return wide;
}

std::vector<WString> TakeStrings(IEnumString* strings) {
  std::vector<WString> all;
  if (strings == nullptr) return all;
  for (;;) {
    LPOLESTR batch[64] = {};
    ULONG fetched = 0;
    const HRESULT result = strings->Next(64, batch, &fetched);
    for (ULONG i = 0; i < fetched; ++i) {
      all.emplace_back(batch[i] != nullptr ? batch[i] : OLESTR(""));
      CoTaskMemFree(batch[i]);
    }
    // A short last batch returns S_FALSE but still holds strings, so the test follows the copying:
    // 70 strings come as 64, then 6.
    if (result != S_OK || fetched == 0) break;
  }
  return all;
}

}  // namespace client
