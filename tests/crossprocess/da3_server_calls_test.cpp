// The server object's Data Access 3.0 calls from a client in another
// process: browse elements with their embedded properties, continuation
// points as in/out strings, GetProperties, reads by item ID with their four
// parallel arrays and VQT writes. Each crosses through orvane_ps.dll, so what
// arrives shows that the declarations marshal as published.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossprocess/plant_server.h"

namespace orv::xproc {
namespace {

// A copy of one browse element that owns its strings, so the tests can look at it after the COM
// memory is gone. The three vectors run in parallel: index p in each belongs to the element's
// property p. TakeElements fills it from what the fixture's Browse receives.
struct Element {
  WString name;
  WString itemId;
  DWORD flags;
  HRESULT propertiesResult;
  std::vector<DWORD> propertyIds;
  std::vector<VARTYPE> valueTypes;
  std::vector<WString> descriptions;
};

// Takes ownership of the array and frees it, so the caller must not touch it afterwards. A null
// array with a count of 0, as after a failed call, gives an empty vector.
std::vector<Element> TakeElements(OPCBROWSEELEMENT* elements, DWORD count) {
  std::vector<Element> taken;
  for (DWORD i = 0; i < count; ++i) {
    OPCBROWSEELEMENT& e = elements[i];
    // A null string becomes "<null>", which keeps it distinct from an empty one in the checks; a
    // WString cannot be built from a null pointer.
    Element copy{e.szName != nullptr ? e.szName : OLESTR("<null>"),
                 e.szItemID != nullptr ? e.szItemID : OLESTR("<null>"),
                 e.dwFlagValue,
                 e.ItemProperties.hrErrorID,
                 {},
                 {},
                 {}};
    for (DWORD p = 0; p < e.ItemProperties.dwNumProperties; ++p) {
      OPCITEMPROPERTY& property = e.ItemProperties.pItemProperties[p];
      copy.propertyIds.push_back(property.dwPropertyID);
      copy.valueTypes.push_back(property.vValue.vt);
      copy.descriptions.emplace_back(property.szDescription != nullptr ? property.szDescription : OLESTR(""));
      CoTaskMemFree(property.szDescription);
      CoTaskMemFree(property.szItemID);
      VariantClear(&property.vValue);
    }
    // Freed from the inside out: each property's strings and value first, then the property array,
    // then the element's own strings, and the element array last, since each block holds the
    // pointers to the next.
    CoTaskMemFree(e.ItemProperties.pItemProperties);
    CoTaskMemFree(e.szName);
    CoTaskMemFree(e.szItemID);
    taken.push_back(std::move(copy));
  }
  CoTaskMemFree(elements);
  return taken;
}

class Da3ServerCalls : public PlantServerSuite {
 protected:
  // One Browse call; `point` in and out (empty for none).
  HRESULT Browse(const WCHAR* branch, WString& point, DWORD max, OPCBROWSEFILTER filter, BOOL all,
                 std::vector<Element>* elements) {
    Ref<IOPCBrowse> browse;
    EXPECT_EQ(server()->QueryInterface(IID_IOPCBrowse, browse.out()), S_OK);
    // The EXPECT above does not end the function, and ASSERT cannot be used where a value is
    // returned, so a missing interface is caught here before it is called through.
    if (browse.get() == nullptr) return E_NOINTERFACE;
    LPWSTR cp = nullptr;
    if (!point.empty()) {
      // An in/out string has to come from the COM task allocator, because the call may free it and
      // put another in its place. The extra character is the terminator.
      cp = static_cast<LPWSTR>(CoTaskMemAlloc((point.size() + 1) * sizeof(WCHAR)));
      std::copy(point.c_str(), point.c_str() + point.size() + 1, cp);
    }
    // Starts as TRUE so that the check for FALSE after the call shows that the answer really
    // arrived.
    BOOL more = TRUE;
    DWORD count = 0;
    OPCBROWSEELEMENT* array = nullptr;
    // A reference pointer: the proxy refuses a null one even with a count of 0.
    DWORD noIds[1] = {};
    const HRESULT hr =
        browse->Browse(const_cast<LPWSTR>(branch), &cp, max, filter, const_cast<LPWSTR>(OLESTR("")),
                       const_cast<LPWSTR>(OLESTR("")), all, all, 0, noIds, &more, &count, &array);
    EXPECT_EQ(more, FALSE);
    // The continuation point alone tells that more is to come: the caller passes the same string
    // back in, and empty means the end.
    point = cp != nullptr ? WString(cp) : WString();
    // Frees whatever pointer came back, whether it is the one sent or a replacement.
    CoTaskMemFree(cp);
    *elements = TakeElements(array, count);
    return hr;
  }
};

TEST_F(Da3ServerCalls, BrowseCrossesInPagesWithItsContinuationPoints) {
  // 4 pumps, 3 valves, 2 tanks, in pages of 4.
  WString point;
  std::vector<WString> names;
  int pages = 0;
  // The 9 branches arrive as 4, 4 and 1, which makes the 3 pages checked below. The limit of 10
  // ends the loop if the point never becomes empty.
  do {
    std::vector<Element> page;
    ASSERT_EQ(Browse(OLESTR("Boiler1"), point, 4, OPC_BROWSE_FILTER_BRANCHES, FALSE, &page), S_OK);
    for (const Element& e : page) {
      names.push_back(e.name);
      EXPECT_EQ(e.flags, OPC_BROWSE_HASCHILDREN);
      EXPECT_TRUE(e.propertyIds.empty());
    }
    ++pages;
  } while (!point.empty() && pages < 10);
  EXPECT_EQ(pages, 3);
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(names.front(), OLESTR("Pump1"));

  // Not empty, so the helper sends it to the server as a continuation point instead of starting a
  // new browse.
  WString bad = OLESTR("not a point");
  std::vector<Element> none;
  EXPECT_EQ(Browse(OLESTR("Boiler1"), bad, 4, OPC_BROWSE_FILTER_ALL, FALSE, &none),
            OPC_E_INVALIDCONTINUATIONPOINT);
  EXPECT_TRUE(none.empty());
  WString fresh;
  // A fresh, empty point, so that the unknown branch is the only thing wrong with the call.
  EXPECT_EQ(Browse(OLESTR("Nowhere"), fresh, 0, OPC_BROWSE_FILTER_ALL, FALSE, &none), OPC_E_UNKNOWNITEMID);
}

TEST_F(Da3ServerCalls, ItemElementsBringTheirPropertiesAcross) {
  WString point;
  std::vector<Element> items;
  // A maximum of 0 sets no limit, so all 12 items come in one page and the point stays empty.
  ASSERT_EQ(Browse(OLESTR("Boiler1.Pump1"), point, 0, OPC_BROWSE_FILTER_ITEMS, TRUE, &items), S_OK);
  EXPECT_TRUE(point.empty());
  ASSERT_EQ(items.size(), 12u);
  const Element& speed = items.front();
  EXPECT_EQ(speed.name, OLESTR("Speed"));
  EXPECT_EQ(speed.itemId, OLESTR("Boiler1.Pump1.Speed"));
  EXPECT_EQ(speed.flags, OPC_BROWSE_ISITEM);
  EXPECT_EQ(speed.propertiesResult, S_OK);
  // The count must be right before the indexes below are used. The six standard properties take 0
  // to 5, so index 6 is the first one after them, the units with ID 100.
  ASSERT_EQ(speed.propertyIds.size(), 10u);  // the six standard ones and units, description, high and low EU
  EXPECT_EQ(speed.propertyIds[6], 100u);
  EXPECT_EQ(speed.descriptions[6], OLESTR("EU Units"));
  EXPECT_EQ(speed.valueTypes[1], VT_R8) << "the value came along";
}

TEST_F(Da3ServerCalls, GetPropertiesAnswersEachItemAcross) {
  Ref<IOPCBrowse> browse;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCBrowse, browse.out()), S_OK);
  LPWSTR ids[] = {const_cast<LPWSTR>(OLESTR("Boiler1.Pump1.Speed")),
                  const_cast<LPWSTR>(OLESTR("Boiler1.Nope"))};
  DWORD wanted[] = {1, 100, 9999};
  OPCITEMPROPERTIES* results = nullptr;
  // S_FALSE because not every item succeeded; the details are in each item's hrErrorID, and below
  // that in each property's.
  ASSERT_EQ(browse->GetProperties(2, ids, TRUE, 3, wanted, &results), S_FALSE);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results[0].hrErrorID, S_FALSE);  // 9999 is no property of it
  // The property that does not exist still takes up its place, so p[i] answers wanted[i]
  // throughout.
  ASSERT_EQ(results[0].dwNumProperties, 3u);
  OPCITEMPROPERTY* p = results[0].pItemProperties;
  EXPECT_EQ(p[0].vValue.vt, VT_I2);
  EXPECT_EQ(p[1].vValue.vt, VT_BSTR);
  EXPECT_EQ(WString(p[1].vValue.bstrVal), OLESTR("rpm"));
  EXPECT_EQ(p[2].hrErrorID, OPC_E_INVALID_PID);
  for (DWORD i = 0; i < 3; ++i) {
    CoTaskMemFree(p[i].szDescription);
    CoTaskMemFree(p[i].szItemID);
    VariantClear(&p[i].vValue);
  }
  CoTaskMemFree(p);
  EXPECT_EQ(results[1].hrErrorID, OPC_E_UNKNOWNITEMID);
  // The unknown item brings no property array, so only the first item's has to be freed.
  EXPECT_EQ(results[1].pItemProperties, nullptr);
  CoTaskMemFree(results);
}

TEST_F(Da3ServerCalls, ReadsAndVqtWritesByItemIdCross) {
  Ref<IOPCItemIO> io;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCItemIO, io.out()), S_OK);
  LPCWSTR targets[] = {OLESTR("Boiler1.Pump2.SpeedSetpoint"), OLESTR("Boiler1.Pump2.SpeedSetpoint"),
                       OLESTR("Boiler1.Nope")};
  // Zeroed, so no quality or timestamp is marked as given and the first write carries a value
  // alone.
  OPCITEMVQT vqts[3] = {};
  for (OPCITEMVQT& vqt : vqts) {
    vqt.vDataValue.vt = VT_R8;
    vqt.vDataValue.dblVal = 1234.5;
  }
  // The same item and value as the first write, so the quality is the only reason left for the
  // refusal.
  vqts[1].bQualitySpecified = TRUE;
  vqts[1].wQuality = 0x00C0;
  HRESULT* errors = nullptr;
  // One refused write does not stop the others: the first succeeds, and each result stands at its
  // item's index.
  ASSERT_EQ(io->WriteVQT(3, targets, vqts, &errors), S_FALSE);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_NOTSUPPORTED);
  EXPECT_EQ(errors[2], OPC_E_UNKNOWNITEMID);
  CoTaskMemFree(errors);

  LPCWSTR reads[] = {OLESTR("Boiler1.Pump2.SpeedSetpoint"), OLESTR("Boiler1.Pump1.Running"),
                     OLESTR("Boiler1.Nope")};
  // One age per item: both ends of the DWORD range and a value between, so the array must cross
  // element by element.
  DWORD ages[] = {0, 0xFFFFFFFF, 1000};
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* times = nullptr;
  // Reads back the value written above, so the write has to come first.
  ASSERT_EQ(io->Read(3, reads, ages, &values, &qualities, &times, &errors), S_FALSE);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(values[0].vt, VT_R8);
  EXPECT_EQ(values[0].dblVal, 1234.5);
  EXPECT_EQ(values[1].vt, VT_BOOL);
  EXPECT_NE(times[1].dwHighDateTime, 0u);
  EXPECT_EQ(errors[2], OPC_E_UNKNOWNITEMID);
  // The failed item still has a slot in each array. Its empty VARIANT lets the loop below clear
  // all three alike.
  EXPECT_EQ(values[2].vt, VT_EMPTY);
  for (int i = 0; i < 3; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
  CoTaskMemFree(qualities);
  CoTaskMemFree(times);
  CoTaskMemFree(errors);

  // A count of 0 is refused on the server's side, with nothing returned.
  values = reinterpret_cast<VARIANT*>(1);
  // The pointer was set to 1 beforehand, so finding null afterwards shows that the failed call
  // cleared it.
  EXPECT_EQ(io->Read(0, reads, ages, &values, &qualities, &times, &errors), E_INVALIDARG);
  EXPECT_EQ(values, nullptr);
}

}  // namespace
}  // namespace orv::xproc
