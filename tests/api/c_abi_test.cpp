// The host API is the same for C and C++: every type that crosses the
// library boundary has one layout in both languages, and calls made from C
// code, with structures passed by value, arrive intact.
#include "api/c_abi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_registry.h"

namespace {

#define ORVANE_CXX_FACT(name, value) {#name, value},

const OrvaneCAbiFact kCxxFacts[] = {ORVANE_C_ABI_FACTS(ORVANE_CXX_FACT)};

TEST(CAbiTest, EveryTypeHasTheSameLayoutInCAndCxx) {
  size_t count = 0;
  const OrvaneCAbiFact* cFacts = OrvaneCAbiFacts(&count);
  ASSERT_EQ(count, sizeof kCxxFacts / sizeof kCxxFacts[0]);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_STREQ(cFacts[i].name, kCxxFacts[i].name);
    EXPECT_EQ(cFacts[i].value, kCxxFacts[i].value) << kCxxFacts[i].name;
  }
}

TEST(CAbiTest, ValuesAndTimestampsPassedByValueFromCArriveIntact) {
  VARIANT initial{};
  initial.vt = VT_R8;
  initial.dblVal = 12.5;
  VARIANT update{};
  update.vt = VT_I4;
  update.lVal = -77;
  FILETIME stamp;
  stamp.dwLowDateTime = 0x89ABCDEF;
  stamp.dwHighDateTime = 0x01D2E3F4;
  VARIANT read{};
  WORD quality = 0;
  FILETIME readStamp{};
  const DWORD handle =
      OrvaneCCreateUpdateRead(OLESTR("CAbi.Tag"), initial, update, stamp, &read, &quality, &readStamp);
  ASSERT_NE(handle, ORVANE_INVALID_HANDLE);
  EXPECT_EQ(read.vt, VT_I4);
  EXPECT_EQ(read.lVal, -77);
  EXPECT_EQ(quality, 0x0040);
  EXPECT_EQ(readStamp.dwLowDateTime, stamp.dwLowDateTime);
  EXPECT_EQ(readStamp.dwHighDateTime, stamp.dwHighDateTime);
  // The name passed as an OrvaneString from C names the tag for C++ too.
  EXPECT_TRUE(UpdateTagByNameA(OLESTR("cabi.tag"), initial, 0x00C0));
  EXPECT_TRUE(RemoveTag(handle));
}

// The class identifier and three strings passed by value from C are what
// the registration writes.
TEST(CAbiTest, AClassIdentifierPassedByValueFromCArrivesIntact) {
  orv::test::TempRegistry registry;
  const CLSID id = {0x00C0FFEE, 0x0123, 0x4567, {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}};
  const WCHAR* const progId = OLESTR("Orvane.CAbiTest.1");
  ASSERT_TRUE(OrvaneCUpdateRegistry(id, progId, OLESTR("C ABI test"), OLESTR("cabi.exe")));
  std::basic_string<WCHAR> key = progId;
  key += OLESTR("\\CLSID");
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
  WCHAR text[64] = {};
  DWORD bytes = sizeof text;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes),
            ERROR_SUCCESS);
  RegCloseKey(handle);
  const WCHAR expected[] = OLESTR("{00c0ffee-0123-4567-89ab-cdef01234567}");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, sizeof expected);
  EXPECT_EQ(std::memcmp(text, expected, sizeof expected), 0);
  EXPECT_TRUE(UnregisterServerA(id, progId));
}

}  // namespace
