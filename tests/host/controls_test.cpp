#include <gtest/gtest.h>

#include "host/host_fixture.h"

namespace {

using orv::test::HostApiTest;

void CALLBACK OnWrite(DWORD) {}
void CALLBACK OtherOnWrite(DWORD) {}
HRESULT CALLBACK OnWriteResult(DWORD, const VARIANT*) {
  return S_OK;
}
void CALLBACK OnUnknownItem(LPCWSTR, LPCWSTR) {}
void CALLBACK OnItemRemoval(DWORD, LPCWSTR, LPCWSTR) {}
void CALLBACK OnDisconnect(DWORD) {}
void CALLBACK OnEventMessage() {}

class ControlsTest : public HostApiTest {
 protected:
  orv::HostCallbacks& callbacks() { return orv::Library().callbacks; }
  // Returns a copy made under the lock, so the caller can compare it after the lock is released.
  std::basic_string<WCHAR> Vendor() {
    orv::LockGuard guard(orv::Library().lock);
    return orv::Library().vendorInfo;
  }
};

TEST_F(ControlsTest, EnableFunctionsStoreTheCallbackAndTheConversionFlag) {
  EXPECT_TRUE(callbacks().convertWrittenValues.load());
  EXPECT_TRUE(EnableWriteNotification(OnWrite, FALSE));
  EXPECT_EQ(callbacks().write.load(), &OnWrite);
  EXPECT_FALSE(callbacks().convertWrittenValues.load());
  EXPECT_TRUE(EnableNotification(OtherOnWrite));  // a later call replaces the pointer and sets conversion
  EXPECT_EQ(callbacks().write.load(), &OtherOnWrite);
  EXPECT_TRUE(callbacks().convertWrittenValues.load());
  EXPECT_TRUE(EnableWriteNotification(nullptr, TRUE));  // null disables
  EXPECT_EQ(callbacks().write.load(), nullptr);
  // The write-result callback is a registration of its own beside the write
  // callback; the conversion flag is the one both set.
  EXPECT_TRUE(EnableWriteNotification(OnWrite, TRUE));
  EXPECT_TRUE(EnableWriteResultNotification(OnWriteResult, FALSE));
  EXPECT_EQ(callbacks().writeResult.load(), &OnWriteResult);
  EXPECT_EQ(callbacks().write.load(), &OnWrite);
  EXPECT_FALSE(callbacks().convertWrittenValues.load());
  EXPECT_TRUE(EnableWriteResultNotification(nullptr, TRUE));
  EXPECT_EQ(callbacks().writeResult.load(), nullptr);
  EXPECT_EQ(callbacks().write.load(), &OnWrite);
  EXPECT_TRUE(EnableWriteNotification(nullptr, TRUE));

  EXPECT_TRUE(EnableUnknownItemNotification(OnUnknownItem));
  EXPECT_EQ(callbacks().unknownItem.load(), &OnUnknownItem);
  EXPECT_TRUE(EnableItemRemovalNotification(OnItemRemoval));
  EXPECT_EQ(callbacks().itemRemoval.load(), &OnItemRemoval);
  EXPECT_TRUE(EnableDisconnectNotification(OnDisconnect));
  EXPECT_EQ(callbacks().disconnect.load(), &OnDisconnect);
  EXPECT_TRUE(EnableEventMsgs(OnEventMessage));
  EXPECT_EQ(callbacks().eventMessage.load(), &OnEventMessage);
  EXPECT_TRUE(EnableUnknownItemNotification(nullptr));
  EXPECT_EQ(callbacks().unknownItem.load(), nullptr);
}

TEST_F(ControlsTest, VendorTextHasADefaultAndBothForms) {
  EXPECT_EQ(Vendor(), std::basic_string<WCHAR>(OLESTR("Quenlark OPC Server")));
  SetVendorInfoA(OLESTR("Plant Server 2"));
  EXPECT_EQ(Vendor(), std::basic_string<WCHAR>(OLESTR("Plant Server 2")));
  // The buffer runs on past the 11 characters given as the length. The stored text must stop after
  // "Orvane demo", by the length and not by the terminator.
  const WCHAR text[] = OLESTR("Orvane demoXXXX");
  SetVendorInfo(OrvaneStringOfLength(text, 11));
  EXPECT_EQ(Vendor(), std::basic_string<WCHAR>(OLESTR("Orvane demo")));
  // Null clears the text; it does not bring the default back.
  SetVendorInfoA(nullptr);
  EXPECT_TRUE(Vendor().empty());
}

TEST_F(ControlsTest, QualifierQueriesAndChanges) {
  // Passing 0 only asks for the current qualifier; another character sets it and is returned.
  EXPECT_EQ(SetOrvaneQualifier(0), '.');
  EXPECT_EQ(SetOrvaneQualifier('/'), '/');
  EXPECT_EQ(SetOrvaneQualifier(0), '/');
  const DWORD handle = CreateTagA(OLESTR("Area1/X"), orv::test::Value::I4(1).arg(), 0x00C0, FALSE);
  ASSERT_NE(handle, ORVANE_INVALID_HANDLE);
  // The name is found although its case differs from the one the tag was created with.
  EXPECT_TRUE(UpdateTagByNameA(OLESTR("area1/x"), orv::test::Value::I4(2).arg(), 0x00C0));
  EXPECT_EQ(SetOrvaneQualifier('.'), '.');
  // With '.' as the qualifier again, the same text no longer leads to the tag.
  EXPECT_FALSE(UpdateTagByNameA(OLESTR("area1/x"), orv::test::Value::I4(3).arg(), 0x00C0));
}

TEST_F(ControlsTest, WithNoClientsTheCountIsZeroAndRefreshAndDisconnectDoNothing) {
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_TRUE(RefreshAllClients());
  RequestDisconnect();
  EXPECT_EQ(NumbrClientConnections(), 0);
}

}  // namespace
