// A host's view of Orvane: this program includes only the public headers and
// links only the Orvane library, as a host does. It uses no internal header
// and no platform function beyond what orvane/orvane.h declares inline, so it
// also shows that the host functions are exported under their plain names.
#include "orvane/orvane.h"

#include <gtest/gtest.h>

namespace {

// The zeroed start leaves no stray bits in the parts of the union that the value does not fill.
VARIANT I4(LONG value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT R8(double value) {
  VARIANT v{};
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// Checks with EXPECT because GoogleTest's ASSERT macros return without a value and so cannot be
// used in a function that returns one.
LONG ReadI4(DWORD handle) {
  VARIANT v{};
  EXPECT_TRUE(ReadTag(handle, &v));
  EXPECT_EQ(v.vt, VT_I4);
  return v.lVal;
}

TEST(HostApiTest, AHostPublishesAndUpdatesTags) {
  EXPECT_EQ(OrvaneRevision(), ORVANE_REVISION);
  // The result is not simply the argument echoed back: asking for 100 gives 101.
  EXPECT_EQ(SetHashing(100), 101u);

  const DWORD speed = CreateTagA(OLESTR("Api.Pump.Speed"), R8(12.5), 0x00C0, TRUE);
  ASSERT_NE(speed, ORVANE_INVALID_HANDLE);
  // Names are compared without regard to case, so this is a duplicate of Api.Pump.Speed and is
  // refused, although it comes through the other form of the create call.
  EXPECT_EQ(CreateTag(OrvaneStringFrom(OLESTR("API.PUMP.SPEED")), R8(0), 0x00C0, FALSE),
            ORVANE_INVALID_HANDLE);
  const DWORD count = CreateTag(OrvaneStringFrom(OLESTR("Api.Pump.Count")), I4(0), 0x00C0, FALSE);
  ASSERT_NE(count, ORVANE_INVALID_HANDLE);

  EXPECT_TRUE(UpdateTag(count, I4(1), 0x00C0));
  FILETIME stamp;
  stamp.dwLowDateTime = 0x12345678;
  stamp.dwHighDateTime = 0x01D00000;
  // The quality differs from the 0x00C0 used before and the two halves of the stamp differ from
  // each other, so a stale quality or swapped halves would show in the read.
  EXPECT_TRUE(UpdateTagWithTimeStamp(count, I4(2), 0x0040, stamp));
  VARIANT value{};
  WORD quality = 0;
  FILETIME read{};
  ASSERT_TRUE(ReadTagWithTimeStamp(count, &value, &quality, &read));
  EXPECT_EQ(value.lVal, 2);
  EXPECT_EQ(quality, 0x0040);
  EXPECT_EQ(read.dwLowDateTime, stamp.dwLowDateTime);
  EXPECT_EQ(read.dwHighDateTime, stamp.dwHighDateTime);

  EXPECT_TRUE(UpdateTagByNameA(OLESTR("api.pump.count"), I4(3), 0x00C0));
  EXPECT_TRUE(UpdateTagByName(OrvaneStringFrom(OLESTR("Api.Pump.Count")), I4(4), 0x00C0));
  EXPECT_EQ(ReadI4(count), 4);

  // Both queued updates go to the same tag, and the later one wins: 5, then 6, reads back as 6.
  // The first EndUpdateTags closes the batch, so a second one has nothing to end and fails.
  ASSERT_TRUE(StartUpdateTags());
  EXPECT_TRUE(UpdateTagToList(count, I4(5), 0x00C0));
  EXPECT_TRUE(UpdateTagToList(count, I4(6), 0x00C0));
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_FALSE(EndUpdateTags());
  EXPECT_EQ(ReadI4(count), 6);

  EXPECT_TRUE(SetTagProperties(speed, 100, OLESTR("Engineering units"), I4(1)));
  // Property 6 belongs to OPC's standard set, which a host may not define for itself, while 100 is
  // accepted.
  EXPECT_FALSE(SetTagProperties(speed, 6, OLESTR("standard"), I4(1)));
  EXPECT_TRUE(SuspendTagUpdates(speed, TRUE));
  EXPECT_TRUE(SuspendTagUpdates(speed, FALSE));

  EXPECT_TRUE(RemoveTag(count));
  // A removed tag's handle is dead: removing it again or updating it fails, just as 0 and the
  // invalid handle do.
  EXPECT_FALSE(RemoveTag(count));
  EXPECT_FALSE(UpdateTag(count, I4(7), 0x00C0));
  EXPECT_FALSE(UpdateTag(0, I4(7), 0x00C0));
  EXPECT_FALSE(UpdateTag(ORVANE_INVALID_HANDLE, I4(7), 0x00C0));
  EXPECT_TRUE(RemoveTag(speed));
}

// The bodies are empty because the test checks only that functions of these signatures are
// accepted, not that they are called.
void CALLBACK OnWrite(DWORD) {}
void CALLBACK OnUnknownItem(LPCWSTR, LPCWSTR) {}
void CALLBACK OnItemRemoval(DWORD, LPCWSTR, LPCWSTR) {}
void CALLBACK OnDisconnect(DWORD) {}
void CALLBACK OnEventMessage(void) {}

TEST(HostApiTest, AHostRegistersCallbacksAndSetsControls) {
  EXPECT_TRUE(EnableNotification(OnWrite));
  EXPECT_TRUE(EnableWriteNotification(OnWrite, FALSE));
  EXPECT_TRUE(EnableUnknownItemNotification(OnUnknownItem));
  EXPECT_TRUE(EnableItemRemovalNotification(OnItemRemoval));
  EXPECT_TRUE(EnableDisconnectNotification(OnDisconnect));
  EXPECT_TRUE(EnableEventMsgs(OnEventMessage));
  SetVendorInfoA(OLESTR("Api test host"));
  SetVendorInfo(OrvaneStringFrom(OLESTR("Api test host")));
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_TRUE(RefreshAllClients());
  RequestDisconnect();
  EXPECT_EQ(SetOrvaneQualifier(0), '.');
  EXPECT_EQ(SetOrvaneQualifier('/'), '/');
  // The earlier calls show that 0 does not become the qualifier and that '/' does; this one
  // restores the full stop for whatever runs later in the process.
  EXPECT_EQ(SetOrvaneQualifier('.'), '.');
}

TEST(HostApiTest, DateConversions) {
  // An automation date counts days from 30 December 1899, so 36526 is 1 January 2000. A FILETIME
  // counts 100 ns steps from 1601: 145731 days times 864000000000 steps gives the number expected
  // below.
  const DATE y2k = 36526.0;
  FILETIME ft{};
  ASSERT_TRUE(ConvertVBDateToFileTime1(&y2k, &ft));
  // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
  // undefined.
  EXPECT_EQ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 125911584000000000ull);
  DATE back = 0;
  ASSERT_TRUE(ConvertFileTimeToVBDate1(&ft, &back));
  EXPECT_EQ(back, y2k);
  EXPECT_FALSE(ConvertVBDateToFileTime1(nullptr, &ft));
}

}  // namespace
