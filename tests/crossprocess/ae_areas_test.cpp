// The area browser of the demo plant from another process: names and
// filters of 64k characters cross and get their clean answers, and the
// browser outlives the event-server reference it was made through.
#include <gtest/gtest.h>

#include <string>

#include "crossprocess/plant_server.h"

namespace orv::xproc {
namespace {

class AreaBrowserCalls : public PlantServerSuite {
 protected:
  // The event-server reference is local and goes when SetUp returns, so each test body uses a
  // browser whose maker this client has already let go.
  void SetUp() override {
    Ref<IOPCEventServer> events;
    ASSERT_EQ(server()->QueryInterface(IID_IOPCEventServer, events.out()), S_OK);
    ASSERT_EQ(
        events->CreateAreaBrowser(IID_IOPCEventAreaBrowser, reinterpret_cast<IUnknown**>(browser_.out())),
        S_OK);
    ASSERT_NE(browser_.get(), nullptr);
  }

  // The names the listing gives, or "(failed)".
  std::wstring List(OPCAEBROWSETYPE type, const WCHAR* filter, HRESULT* result) {
    Ref<IEnumString> names;
    *result = browser_->BrowseOPCAreas(type, filter, reinterpret_cast<IEnumString**>(names.out()));
    // S_FALSE is not a failure, so an empty enumerator is still walked and gives "", which stays
    // distinct from "(failed)".
    if (FAILED(*result) || names.get() == nullptr) return L"(failed)";
    std::wstring all;
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    // Next answers S_FALSE once the names run out, which ends the loop. Each name is allocated for
    // the caller and freed here after it is copied.
    while (names->Next(1, &name, &fetched) == S_OK && fetched == 1) {
      all += name;
      all += L' ';
      CoTaskMemFree(name);
    }
    return all;
  }

  Ref<IOPCEventAreaBrowser> browser_;
};

TEST_F(AreaBrowserCalls, ListsTheAreasOfABranchAfterTheEventServerWasReleased) {
  ASSERT_EQ(browser_->ChangeBrowsePosition(OPCAE_BROWSE_TO, OLESTR("Cooling")), S_OK);
  // Starting from E_FAIL means a later S_OK or S_FALSE can only have come from the call.
  HRESULT result = E_FAIL;
  // The set [13] matches one character, 1 or 3, so Pump2 is left out. List puts a space after
  // every name, the last one included.
  EXPECT_EQ(List(OPC_AREA, OLESTR("Pump[13]"), &result), L"Pump1 Pump3 ");
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(List(OPC_SOURCE, OLESTR("Nothing*"), &result), L"");
  EXPECT_EQ(result, S_FALSE) << "an empty enumerator crosses with S_FALSE";
}

TEST_F(AreaBrowserCalls, NamesAndFiltersOf64kCharactersGetCleanAnswers) {
  ASSERT_EQ(browser_->ChangeBrowsePosition(OPCAE_BROWSE_TO, OLESTR("Boiler1")), S_OK);
  const std::wstring longName(65536, L'P');
  std::wstring stars(65536, L'*');
  EXPECT_EQ(browser_->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, longName.c_str()), OPC_E_INVALIDBRANCHNAME);
  EXPECT_EQ(browser_->ChangeBrowsePosition(OPCAE_BROWSE_TO, longName.c_str()), OPC_E_INVALIDBRANCHNAME);
  // Stays null through both failing name calls, which must not hand back a string.
  LPWSTR qualified = nullptr;
  EXPECT_EQ(browser_->GetQualifiedAreaName(longName.c_str(), &qualified), OPC_E_INVALIDBRANCHNAME);
  EXPECT_EQ(browser_->GetQualifiedSourceName(longName.c_str(), &qualified), E_INVALIDARG);
  EXPECT_EQ(qualified, nullptr);
  HRESULT result = E_FAIL;
  EXPECT_EQ(List(OPC_AREA, longName.c_str(), &result), L"");
  EXPECT_EQ(result, S_FALSE);
  // Only the first two names are compared: "Pump1 " and "Pump2 " are six characters each, hence
  // 12.
  EXPECT_EQ(List(OPC_AREA, stars.c_str(), &result).substr(0, 12), L"Pump1 Pump2 ");
  EXPECT_EQ(result, S_OK);
  ASSERT_EQ(browser_->GetQualifiedAreaName(OLESTR("Pump4"), &qualified), S_OK) << "the position stayed";
  EXPECT_EQ(std::wstring(qualified), L"Boiler1.Pump4");
  CoTaskMemFree(qualified);
}

}  // namespace
}  // namespace orv::xproc
