// GUID text for the Linux build: StringFromGUID2, CLSIDFromString, IIDFromString.
// The one form is "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters;
// StringFromGUID2 writes upper-case hex, the parsers take either case.
#include <cstring>

#include "orvane/platform.h"

namespace {

constexpr int kGuidChars = 38;  // without the terminator

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

size_t textLength(LPCOLESTR text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Reads `digits` hex digits at text[pos...]; false on a non-hex character.
bool readHex(LPCOLESTR text, int pos, int digits, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = hexValue(text[pos + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

// Parses the braced form and nothing else: no trailing characters.
bool parseGuid(LPCOLESTR text, GUID* out) {
  if (textLength(text) != kGuidChars) return false;
  if (text[0] != u'{' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-' ||
      text[37] != u'}')
    return false;
  uint64_t data1, data2, data3, byte;
  if (!readHex(text, 1, 8, &data1) || !readHex(text, 10, 4, &data2) || !readHex(text, 15, 4, &data3))
    return false;
  GUID guid;
  guid.Data1 = static_cast<ULONG>(data1);
  guid.Data2 = static_cast<USHORT>(data2);
  guid.Data3 = static_cast<USHORT>(data3);
  static constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!readHex(text, kBytePos[i], 2, &byte)) return false;
    guid.Data4[i] = static_cast<BYTE>(byte);
  }
  *out = guid;
  return true;
}

void writeHex(LPOLESTR out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<OLECHAR>(kHexDigits[value & 0xF]);
    value >>= 4;
  }
}

}  // namespace

// Returns the characters written including the terminator (39), or 0 when the
// buffer is missing or too small; nothing is written then.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < kGuidChars + 1) return 0;
  lpsz[0] = u'{';
  writeHex(lpsz + 1, rguid.Data1, 8);
  lpsz[9] = u'-';
  writeHex(lpsz + 10, rguid.Data2, 4);
  lpsz[14] = u'-';
  writeHex(lpsz + 15, rguid.Data3, 4);
  lpsz[19] = u'-';
  writeHex(lpsz + 20, rguid.Data4[0], 2);
  writeHex(lpsz + 22, rguid.Data4[1], 2);
  lpsz[24] = u'-';
  for (int i = 2; i < 8; ++i) writeHex(lpsz + 25 + 2 * (i - 2), rguid.Data4[i], 2);
  lpsz[37] = u'}';
  lpsz[38] = 0;
  return kGuidChars + 1;
}

// A null string is CLSID_NULL (S_OK), as on Windows. Program identifiers are
// not looked up: anything but the braced form is CO_E_CLASSSTRING. On a
// failure the CLSID is set to CLSID_NULL (Windows leaves the fields it had
// parsed so far, which nobody can use).
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  *pclsid = CLSID_NULL;
  if (lpsz == nullptr) return S_OK;
  return parseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

// As Windows: null is IID_NULL (S_OK); a string of the wrong length is
// E_INVALIDARG; one of the right length but malformed is CO_E_IIDSTRING.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  *lpiid = IID_NULL;
  if (lpsz == nullptr) return S_OK;
  if (textLength(lpsz) != kGuidChars) return E_INVALIDARG;
  return parseGuid(lpsz, lpiid) ? S_OK : CO_E_IIDSTRING;
}
