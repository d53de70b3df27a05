// BSTR strings: [byte count (4 bytes)][characters][NUL], the BSTR pointing at
// the characters. The count is in bytes so that byte strings of odd length
// (SysAllocStringByteLen) round-trip exactly.
#include <cstdlib>
#include <cstring>

#include "orvane/platform.h"

namespace {

constexpr size_t kPrefix = sizeof(DWORD);

// Allocates room for `bytes` bytes plus a two-byte terminator and copies from
// `src` when given; the rest is zero-filled.
BSTR AllocBytes(const void* src, UINT bytes) {
  // A byte count that does not fit the 32-bit prefix with its terminator is refused.
  if (bytes > 0xFFFFFFFFu - kPrefix - sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<BYTE*>(std::calloc(1, kPrefix + size_t{bytes} + sizeof(OLECHAR)));
  if (!block) return nullptr;
  DWORD count = bytes;
  std::memcpy(block, &count, kPrefix);
  if (src) std::memcpy(block + kPrefix, src, bytes);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

void* BlockOf(BSTR bstr) {
  return reinterpret_cast<BYTE*>(bstr) - kPrefix;
}

UINT Length(const OLECHAR* psz) {
  UINT n = 0;
  while (psz[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, Length(psz));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > 0x7FFFFFFFu) return nullptr;
  return AllocBytes(strIn, ui * UINT{sizeof(OLECHAR)});
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  return AllocBytes(psz, len);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // The new string is built before the old one is freed: psz may point into it.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  return SysReAllocStringLen(pbstr, psz, psz ? Length(psz) : 0);
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD count;
  std::memcpy(&count, BlockOf(bstr), kPrefix);
  return count;
}

UINT SysStringLen(BSTR pbstr) {
  return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}
