// Time for the Linux build: the current time, FILETIME <-> SYSTEMTIME, local
// time, and CoFileTimeNow.
#include <ctime>

#include "orvane/platform.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

FILETIME toFileTime(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t ticks = kUnixEpochAsFileTime + static_cast<uint64_t>(now.tv_sec) * 10000000ULL +
                         static_cast<uint64_t>(now.tv_nsec) / 100;
  *lpSystemTimeAsFileTime = toFileTime(ticks);
}

HRESULT CoFileTimeNow(FILETIME* lpFileTime) {
  if (lpFileTime == nullptr) return E_INVALIDARG;
  GetSystemTimeAsFileTime(lpFileTime);
  return S_OK;
}
