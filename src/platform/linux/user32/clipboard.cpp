// Registered clipboard formats. Their names, like window-class names, are
// keyed by their case-folded form (platform/case_fold.h).
//
// A format name maps to one number in 0xC000..0xFFFF for the life of the
// process; names differing only in case map to the same number, and the first
// spelling registered is the one GetClipboardFormatNameW reports.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/case_fold.h"
#include "platform/linux/user32/message_queue_internal.h"

namespace orv::platform::user {
namespace {

constexpr UINT kFirstFormat = 0xC000;
constexpr UINT kLastFormat = 0xFFFF;
constexpr size_t kMaxFormatName = 255;  // the longest name Windows keeps in its atom table

struct FormatTable {
  std::mutex mu;
  std::unordered_map<std::u16string, UINT> byName;  // folded name -> format
  std::vector<std::u16string> names;                // format - kFirstFormat -> name as first registered
};

FormatTable& formats() {
  static FormatTable* table = new FormatTable;  // never destroyed: usable until the process ends
  return *table;
}

UINT registerFormat(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxFormatName) {
    SetLastError(name.empty() ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key = FoldText(name);
  FormatTable& table = formats();
  std::lock_guard<std::mutex> lock(table.mu);
  auto known = table.byName.find(key);
  if (known != table.byName.end()) return known->second;
  if (table.names.size() > kLastFormat - kFirstFormat) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT format = kFirstFormat + static_cast<UINT>(table.names.size());
  table.names.push_back(name);
  table.byName.emplace(std::move(key), format);
  return format;
}

}  // namespace

size_t wideLength(const WCHAR* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

}  // namespace orv::platform::user

using namespace orv::platform::user;

ORV_PLATFORM_API UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat) {
  return noThrow<UINT>(0, [&]() -> UINT {
    if (!lpszFormat) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return registerFormat(std::u16string(lpszFormat, wideLength(lpszFormat)));
  });
}

// The narrow name is taken byte for byte as Latin-1, which covers every name
// Orvane registers (plain ASCII).
ORV_PLATFORM_API UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat) {
  return noThrow<UINT>(0, [&]() -> UINT {
    if (!lpszFormat) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string name;
    for (const char* p = lpszFormat; *p; ++p) name.push_back(static_cast<unsigned char>(*p));
    return registerFormat(name);
  });
}

ORV_PLATFORM_API int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  if (!lpszFormatName || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FormatTable& table = formats();
  std::lock_guard<std::mutex> lock(table.mu);
  if (format < kFirstFormat || format - kFirstFormat >= table.names.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Truncated to fit, always terminated; the result counts the characters copied.
  const std::u16string& name = table.names[format - kFirstFormat];
  const size_t copied = std::min(name.size(), static_cast<size_t>(cchMaxCount - 1));
  name.copy(lpszFormatName, copied);
  lpszFormatName[copied] = 0;
  return static_cast<int>(copied);
}
