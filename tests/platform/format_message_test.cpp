// FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM: the system's error texts.
// (Suite names avoid "FormatMessage", a macro on Windows.)
#include <gtest/gtest.h>

#include <string>

#include "orvane/platform.h"
#include "platform/under_wine.h"

namespace {

// Checks system message lookup: the wording of common codes, buffers the system allocates, codes
// without text, and limits on size and width. Each test calls FormatMessageW with these flags and
// language 0, then checks the returned length, the buffer and, on failure, the last error. Exact
// wording is compared only outside Wine. The calls pass no argument array, so
// FORMAT_MESSAGE_IGNORE_INSERTS is needed to leave any %1 in a system text unexpanded.
constexpr DWORD kSystemFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Takes exactly n units, so a test can compare a slice such as the last two characters. The cast
// relies on WCHAR being 16 bits wide.
std::u16string text(const WCHAR* s, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}
std::u16string text(const WCHAR* s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// Gives failure output plain ASCII. Each UTF-16 unit from 128 up becomes '?', so two texts that
// differ only in such units compare equal here.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct KnownText {
  DWORD code;
  const WCHAR* text;
};

// The HRESULT constants are negative signed values; without the DWORD casts, brace initialization
// would reject them as narrowing.
const KnownText kKnownTexts[] = {
    {ERROR_SUCCESS, OLESTR("The operation completed successfully.\r\n")},
    {ERROR_FILE_NOT_FOUND, OLESTR("The system cannot find the file specified.\r\n")},
    {ERROR_ACCESS_DENIED, OLESTR("Access is denied.\r\n")},
    {ERROR_INVALID_PARAMETER, OLESTR("The parameter is incorrect.\r\n")},
    {DWORD(E_FAIL), OLESTR("Unspecified error\r\n")},
    {DWORD(E_NOTIMPL), OLESTR("Not implemented\r\n")},
    {DWORD(E_NOINTERFACE), OLESTR("No such interface supported\r\n")},
    {DWORD(E_POINTER), OLESTR("Invalid pointer\r\n")},
    {DWORD(E_UNEXPECTED), OLESTR("Catastrophic failure\r\n")},
    {DWORD(E_INVALIDARG), OLESTR("The parameter is incorrect.\r\n")},
    {DWORD(E_OUTOFMEMORY),
     OLESTR("Not enough memory resources are available to complete this operation.\r\n")},
    {DWORD(E_ACCESSDENIED), OLESTR("Access is denied.\r\n")},
    {DWORD(REGDB_E_CLASSNOTREG), OLESTR("Class not registered\r\n")},
    {DWORD(CLASS_E_NOAGGREGATION),
     OLESTR("Class does not support aggregation (or class object is remote)\r\n")},
    {DWORD(CO_E_NOTINITIALIZED), OLESTR("CoInitialize has not been called.\r\n")},
    {DWORD(DISP_E_TYPEMISMATCH), OLESTR("Type mismatch.\r\n")},
    {DWORD(DISP_E_OVERFLOW), OLESTR("Out of present range.\r\n")},
};

TEST(SystemErrorText, KnownCodesGiveTheSystemsText) {
  for (const KnownText& known : kKnownTexts) {
    SCOPED_TRACE(known.code);
    WCHAR buffer[256];
    // The size counts characters, not bytes, and the result excludes the terminator.
    const DWORD n = FormatMessageW(kSystemFlags, nullptr, known.code, 0, buffer, 256, nullptr);
    // Wine has no text for a few of them (E_NOINTERFACE); Windows has for all.
    if (runningUnderWine() && n == 0) continue;
    // Must stop the test on failure: with n below 2, the n - 2 below would wrap around.
    ASSERT_GT(n, 2u);
    EXPECT_EQ(buffer[n], 0) << "terminated";
    EXPECT_EQ(narrow(text(buffer + n - 2, 2)), "\r\n");
    // Wine words its texts its own way; Windows and Orvane agree on these.
    if (!runningUnderWine()) {
      EXPECT_EQ(narrow(text(buffer, n)), narrow(text(known.text)));
    }
  }
}

TEST(SystemErrorText, AllocatedBufferIsALocalBlock) {
  WCHAR* allocated = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a pointer, hence the address
  // and the cast. The size is then a minimum to allocate, so 0 suffices.
  const DWORD n = FormatMessageW(kSystemFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, DWORD(E_FAIL), 0,
                                 reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  WCHAR fixed[256];
  const DWORD fixedLength = FormatMessageW(kSystemFlags, nullptr, DWORD(E_FAIL), 0, fixed, 256, nullptr);
  EXPECT_EQ(text(allocated, n), text(fixed, fixedLength));
  EXPECT_EQ(allocated[n], 0);
  // LocalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

// Codes no system text exists for: OPC's own (FACILITY_ITF) codes and made-up ones.
TEST(SystemErrorText, CodeWithoutTextGivesZeroAndMessageNotFound) {
  const DWORD unknown[] = {0xC0040007, 0xC0040004, 0x0004000E, 0xA0BC1234};
  for (DWORD code : unknown) {
    SCOPED_TRACE(code);
    WCHAR buffer[64] = {u'x', 0};
    // Cleared so that an error left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(kSystemFlags, nullptr, code, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));

    // A non-null marker, never dereferenced: the null check below passes only if the failed call
    // overwrote it.
    WCHAR* allocated = reinterpret_cast<WCHAR*>(1);
    EXPECT_EQ(FormatMessageW(kSystemFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
                             reinterpret_cast<LPWSTR>(&allocated), 0, nullptr),
              0u);
    EXPECT_EQ(allocated, nullptr) << "nothing to free";
  }
}

TEST(SystemErrorText, SmallBufferIsRefused) {
  WCHAR full[256];
  const DWORD length = FormatMessageW(kSystemFlags, nullptr, DWORD(E_FAIL), 0, full, 256, nullptr);
  ASSERT_GT(length, 0u);
  WCHAR buffer[256];
  SetLastError(0);
  // The length excludes the terminator, so this size is one short. For the 19 characters of
  // "Unspecified error\r\n", 19 fails and 20 succeeds.
  EXPECT_EQ(FormatMessageW(kSystemFlags, nullptr, DWORD(E_FAIL), 0, buffer, length, nullptr), 0u)
      << "no room for the terminator";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageW(kSystemFlags, nullptr, DWORD(E_FAIL), 0, buffer, length + 1, nullptr), length)
      << "exactly enough room";
}

TEST(SystemErrorText, WidthLimitTurnsTheLineBreakIntoABlank) {
  WCHAR buffer[64];
  const DWORD n = FormatMessageW(kSystemFlags | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, DWORD(E_FAIL), 0,
                                 buffer, 64, nullptr);
  // Keeps both n - 1 and n - 2 inside the buffer.
  ASSERT_GT(n, 1u);
  EXPECT_EQ(buffer[n - 1], u' ');
  EXPECT_NE(buffer[n - 2], u'\n');
  if (!runningUnderWine()) {
    EXPECT_EQ(narrow(text(buffer, n)), "Unspecified error ");
  }
}

}  // namespace
