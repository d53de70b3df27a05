// FormatMessageW for the Linux build: the system's texts for common Win32
// errors and HRESULTs, worded as Windows words them (English), each ending in
// "\r\n" as the system's message table does.
//
// Only codes with one meaning are listed: interface-specific HRESULTs
// (FACILITY_ITF) that Windows has no fixed text for, such as the OPC codes,
// are left out, so a caller falls back to its own text for them.
#include <cstring>

#include "orvane/platform.h"

namespace {

struct SystemText {
  DWORD code;
  const WCHAR* text;
};

// Sorted by code, for the binary search below.
const SystemText kSystemTexts[] = {
    {0, OLESTR("The operation completed successfully.\r\n")},
    {1, OLESTR("Incorrect function.\r\n")},
    {2, OLESTR("The system cannot find the file specified.\r\n")},
    {3, OLESTR("The system cannot find the path specified.\r\n")},
    {5, OLESTR("Access is denied.\r\n")},
    {6, OLESTR("The handle is invalid.\r\n")},
    {8, OLESTR("Not enough memory resources are available to process this command.\r\n")},
    {14, OLESTR("Not enough memory resources are available to complete this operation.\r\n")},
    {87, OLESTR("The parameter is incorrect.\r\n")},
    {122, OLESTR("The data area passed to a system call is too small.\r\n")},
    {234, OLESTR("More data is available.\r\n")},
    {259, OLESTR("No more data is available.\r\n")},
    {1009, OLESTR("The configuration registry database is corrupt.\r\n")},
    {1010, OLESTR("The configuration registry key is invalid.\r\n")},
    {1011, OLESTR("The configuration registry key could not be opened.\r\n")},
    {1012, OLESTR("The configuration registry key could not be read.\r\n")},
    {1013, OLESTR("The configuration registry key could not be written.\r\n")},
    {1400, OLESTR("Invalid window handle.\r\n")},
    {1410, OLESTR("Class already exists.\r\n")},
    {1411, OLESTR("Class does not exist.\r\n")},
    {1460, OLESTR("This operation returned because the timeout period expired.\r\n")},
    {0x80004001, OLESTR("Not implemented\r\n")},
    {0x80004002, OLESTR("No such interface supported\r\n")},
    {0x80004003, OLESTR("Invalid pointer\r\n")},
    {0x80004004, OLESTR("Operation aborted\r\n")},
    {0x80004005, OLESTR("Unspecified error\r\n")},
    {0x8000FFFF, OLESTR("Catastrophic failure\r\n")},
    {0x80010105, OLESTR("The server threw an exception.\r\n")},
    {0x80010106, OLESTR("Cannot change thread mode after it is set.\r\n")},
    {0x80010108, OLESTR("The object invoked has disconnected from its clients.\r\n")},
    {0x8001010E,
     OLESTR("The application called an interface that was marshalled for a different thread.\r\n")},
    {0x80020005, OLESTR("Type mismatch.\r\n")},
    {0x80020008, OLESTR("Bad variable type.\r\n")},
    {0x8002000A, OLESTR("Out of present range.\r\n")},
    {0x8002000B, OLESTR("Invalid index.\r\n")},
    {0x80020012, OLESTR("Division by zero.\r\n")},
    {0x80040110, OLESTR("Class does not support aggregation (or class object is remote)\r\n")},
    {0x80040111, OLESTR("ClassFactory cannot supply requested class\r\n")},
    {0x80040154, OLESTR("Class not registered\r\n")},
    {0x800401F0, OLESTR("CoInitialize has not been called.\r\n")},
    {0x800401F3, OLESTR("Invalid class string\r\n")},
    {0x800401F4, OLESTR("Invalid interface string\r\n")},
    {0x800401FB, OLESTR("Object is not registered\r\n")},
    {0x800401FC, OLESTR("Object is already registered\r\n")},
    {0x80070002, OLESTR("The system cannot find the file specified.\r\n")},
    {0x80070005, OLESTR("Access is denied.\r\n")},
    {0x80070006, OLESTR("The handle is invalid.\r\n")},
    {0x8007000E, OLESTR("Not enough memory resources are available to complete this operation.\r\n")},
    {0x80070057, OLESTR("The parameter is incorrect.\r\n")},
};

const WCHAR* findSystemText(DWORD code) {
  size_t low = 0, high = sizeof kSystemTexts / sizeof kSystemTexts[0];
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (kSystemTexts[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const bool found = low < sizeof kSystemTexts / sizeof kSystemTexts[0] && kSystemTexts[low].code == code;
  return found ? kSystemTexts[low].text : nullptr;
}

size_t textLength(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

DWORD fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies `length` characters and a terminator to the caller's buffer or to a
// new LocalAlloc block of at least `minimum` characters.
DWORD deliver(const WCHAR* text, size_t length, bool allocate, LPWSTR buffer, DWORD size) {
  WCHAR* out = buffer;
  if (allocate) {
    const size_t chars = length + 1 > size ? length + 1 : size;
    out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
    if (out == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
    *reinterpret_cast<LPWSTR*>(buffer) = out;
  } else if (length + 1 > size) {
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, text, length * sizeof(WCHAR));
  out[length] = 0;
  return static_cast<DWORD>(length);
}

}  // namespace

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize, void*) {
  const bool allocate = (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  if (lpBuffer == nullptr || (dwFlags & FORMAT_MESSAGE_FROM_STRING)) return fail(ERROR_INVALID_PARAMETER);
  if (allocate) *reinterpret_cast<LPWSTR*>(lpBuffer) = nullptr;
  // No module has a message table here; without the system's there is nothing to search.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)) return fail(ERROR_MR_MID_NOT_FOUND);

  const WCHAR* text = findSystemText(dwMessageId);
  if (text == nullptr) return fail(ERROR_MR_MID_NOT_FOUND);
  size_t length = textLength(text);

  // A width limit (FORMAT_MESSAGE_MAX_WIDTH_MASK) drops the texts' own line
  // break: the closing "\r\n" becomes a blank, as on Windows. The texts are
  // single sentences, so there is nothing to wrap.
  WCHAR unbroken[160];
  if ((dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != 0 && length >= 2 &&
      length < sizeof unbroken / sizeof(WCHAR)) {
    std::memcpy(unbroken, text, (length - 2) * sizeof(WCHAR));
    unbroken[length - 2] = u' ';
    --length;
    text = unbroken;
  }
  return deliver(text, length, allocate, lpBuffer, nSize);
}
