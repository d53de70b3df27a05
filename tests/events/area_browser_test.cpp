// The area browser the default event-callback object gives a client
// (IOPCEventAreaBrowser over the tag tree): moving, listing areas and
// sources with filters, the qualified names, and what bad input answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/events_fixture.h"

namespace orv::test {
namespace {

using Names = std::vector<Text>;

// Every name the enumerator gives, one Next at a time; it is released.
Names Drain(IEnumString* names) {
  Names all;
  if (names == nullptr) return all;
  LPOLESTR text = nullptr;
  ULONG fetched = 0;
  while (names->Next(1, &text, &fetched) == S_OK && fetched == 1) {
    all.emplace_back(text);
    CoTaskMemFree(text);
  }
  names->Release();
  return all;
}

// The text for a failure message (ASCII names only).
std::string Ascii(const WCHAR* text) {
  std::string ascii;
  for (const WCHAR* c = text; c != nullptr && *c != 0; ++c) ascii.push_back(static_cast<char>(*c));
  return ascii;
}

Text Take(LPWSTR text) {
  Text copy = TextOrNull(text);
  CoTaskMemFree(text);
  return copy;
}

class AreaBrowserTest : public EventsTest {
 protected:
  // Areas Plant, Plant.Boiler1, Plant.Boiler1.Pump1, Plant.Boiler1.Pump2 and
  // Plant.Turbine; the tag Plant.Boiler1.Drum.Level makes the name
  // Plant.Boiler1.Drum both a source (the tag) and an area (the branch
  // beside it that holds the tags below it).
  void SetUp() override {
    EventsTest::SetUp();
    // The library's own object, as at load (the fixture installs the base
    // class's).
    ASSERT_TRUE(Events().callbacks.installBuiltIn());
    for (const WCHAR* name :
         {OLESTR("Plant.Boiler1.Pump1.Speed"), OLESTR("Plant.Boiler1.Pump1.Running"),
          OLESTR("Plant.Boiler1.Pump2.Speed"), OLESTR("Plant.Boiler1.Level"), OLESTR("Plant.Boiler1.Drum"),
          OLESTR("Plant.Boiler1.Drum.Level"), OLESTR("Plant.Turbine.Speed"), OLESTR("Status")})
      tags_.push_back(Create(name));
  }

  DWORD Create(const WCHAR* name) {
    const DWORD handle = CreateTagA(name, Value::R8(1).arg(), 0x00C0, FALSE);
    EXPECT_NE(handle, ORVANE_INVALID_HANDLE) << Ascii(name);
    return handle;
  }

  // A browser from the default object of a new connection, released by the
  // fixture.
  IOPCEventAreaBrowser* Browser() {
    IUnknown* made = nullptr;
    EXPECT_EQ(EventServer()->CreateAreaBrowser(IID_IOPCEventAreaBrowser, &made), S_OK);
    if (made == nullptr) return nullptr;
    browsers_.push_back(ComPtr<IUnknown>::Adopt(made));
    return static_cast<IOPCEventAreaBrowser*>(made);
  }

  static Names List(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type, const WCHAR* filter,
                    HRESULT* result = nullptr) {
    IEnumString* names = nullptr;
    const HRESULT hr = browser->BrowseOPCAreas(type, filter, &names);
    if (result != nullptr) *result = hr;
    EXPECT_EQ(FAILED(hr), names == nullptr);
    return Drain(names);
  }

  // Where the browser stands: the areas and the sources it lists.
  static Names Here(IOPCEventAreaBrowser* browser) {
    Names here = List(browser, OPC_AREA, OLESTR(""));
    here.push_back(OLESTR("|"));
    for (Text& source : List(browser, OPC_SOURCE, OLESTR(""))) here.push_back(source);
    return here;
  }

  std::vector<DWORD> tags_;
  std::vector<ComPtr<IUnknown>> browsers_;
};

TEST_F(AreaBrowserTest, TheDefaultObjectMakesOneBrowserPerCallAndAHostObjectNone) {
  IOPCEventServer* server = EventServer();
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(server->CreateAreaBrowser(IID_IUnknown, &first), S_OK);
  ASSERT_EQ(server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, &second), S_OK);
  EXPECT_NE(first, second) << "each browser keeps its own position";
  first->Release();
  second->Release();

  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(server->CreateAreaBrowser(IID_IOPCServer, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, nullptr), E_INVALIDARG);

  // A host's object keeps the base class's answer; it may hand out the
  // library's browser through the export.
  ASSERT_TRUE(SetAEServerCallback(0, new CQzAExCallback));
  none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, &none), E_NOTIMPL);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(CreateAEAreaBrowser(IID_IOPCEventAreaBrowser, &first), S_OK);
  EXPECT_EQ(Here(static_cast<IOPCEventAreaBrowser*>(first)),
            (Names{OLESTR("Plant"), OLESTR("|"), OLESTR("Status")}));
  first->Release();
}

struct Move {
  OPCAEBROWSEDIRECTION direction;
  const WCHAR* text;
  HRESULT result;
  Names here;  // the areas, "|", the sources, after the move
};

TEST_F(AreaBrowserTest, MovesUpDownAndToAreasOnlyAndStaysWhereItWasOnFailure) {
  IOPCEventAreaBrowser* browser = Browser();
  ASSERT_NE(browser, nullptr);
  const Names root{OLESTR("Plant"), OLESTR("|"), OLESTR("Status")};
  const Names plant{OLESTR("Boiler1"), OLESTR("Turbine"), OLESTR("|")};
  const Names boiler{OLESTR("Pump1"), OLESTR("Pump2"), OLESTR("Drum"),
                     OLESTR("|"),     OLESTR("Level"), OLESTR("Drum")};
  const Names pump1{OLESTR("|"), OLESTR("Speed"), OLESTR("Running")};
  const Names drum{OLESTR("|"), OLESTR("Level")};
  const Move moves[] = {
      {OPCAE_BROWSE_UP, nullptr, E_FAIL, root},
      {OPCAE_BROWSE_DOWN, OLESTR("Status"), OPC_E_INVALIDBRANCHNAME, root},  // a source
      {OPCAE_BROWSE_DOWN, OLESTR("plant"), OPC_E_INVALIDBRANCHNAME, root},   // letter case counts
      {OPCAE_BROWSE_DOWN, OLESTR(""), E_INVALIDARG, root},
      {OPCAE_BROWSE_DOWN, nullptr, E_INVALIDARG, root},
      {OPCAE_BROWSE_DOWN, OLESTR("Plant"), S_OK, plant},
      {OPCAE_BROWSE_DOWN, OLESTR("Boiler1"), S_OK, boiler},
      {OPCAE_BROWSE_DOWN, OLESTR("Level"), OPC_E_INVALIDBRANCHNAME, boiler},
      {OPCAE_BROWSE_DOWN, OLESTR("Drum"), S_OK, drum},  // a tag with a tag below it
      {OPCAE_BROWSE_UP, OLESTR("ignored"), S_OK, boiler},
      {OPCAE_BROWSE_TO, OLESTR("Plant.Boiler1.Pump1"), S_OK, pump1},
      {OPCAE_BROWSE_TO, OLESTR("Plant.Boiler1.Pump1.Speed"), OPC_E_INVALIDBRANCHNAME, pump1},
      {OPCAE_BROWSE_TO, OLESTR("Plant.Boiler9"), OPC_E_INVALIDBRANCHNAME, pump1},
      // (0 is the one undeclared value the enumeration's type can hold.)
      {static_cast<OPCAEBROWSEDIRECTION>(0), nullptr, E_INVALIDARG, pump1},
      {OPCAE_BROWSE_TO, OLESTR(""), S_OK, root},
      {OPCAE_BROWSE_TO, OLESTR("Plant.Turbine"), S_OK, {OLESTR("|"), OLESTR("Speed")}},
      {OPCAE_BROWSE_TO, nullptr, S_OK, root},
  };
  int step = 0;
  for (const Move& move : moves) {
    ++step;
    EXPECT_EQ(browser->ChangeBrowsePosition(move.direction, move.text), move.result) << "step " << step;
    EXPECT_EQ(Here(browser), move.here) << "step " << step;
  }
  EXPECT_EQ(Here(Browser()), root) << "a second browser starts at the root";
}

struct Listing {
  const WCHAR* position;
  OPCAEBROWSETYPE type;
  const WCHAR* filter;
  HRESULT result;
  Names names;
};

TEST_F(AreaBrowserTest, ListsAreasAndSourcesWhoseShortNamesMatchTheFilter) {
  const Listing listings[] = {
      {OLESTR("Plant.Boiler1"), OPC_AREA, nullptr, S_OK, {OLESTR("Pump1"), OLESTR("Pump2"), OLESTR("Drum")}},
      {OLESTR("Plant.Boiler1"), OPC_AREA, OLESTR("Pump#"), S_OK, {OLESTR("Pump1"), OLESTR("Pump2")}},
      {OLESTR("Plant.Boiler1"), OPC_AREA, OLESTR("*[!1]"), S_OK, {OLESTR("Pump2"), OLESTR("Drum")}},
      {OLESTR("Plant.Boiler1"), OPC_AREA, OLESTR("pump*"), S_FALSE, {}},
      {OLESTR("Plant.Boiler1"), OPC_SOURCE, OLESTR("L?vel"), S_OK, {OLESTR("Level")}},
      {OLESTR("Plant.Boiler1.Pump1"), OPC_SOURCE, OLESTR("*"), S_OK, {OLESTR("Speed"), OLESTR("Running")}},
      {OLESTR("Plant.Boiler1.Pump1"), OPC_SOURCE, OLESTR("Plant.Boiler1.Pump1.Speed"), S_FALSE, {}},
      {OLESTR("Plant.Boiler1.Pump1"), OPC_AREA, OLESTR(""), S_FALSE, {}},
      {OLESTR("Plant"), OPC_SOURCE, OLESTR(""), S_FALSE, {}},
  };
  IOPCEventAreaBrowser* browser = Browser();
  ASSERT_NE(browser, nullptr);
  for (const Listing& listing : listings) {
    ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, listing.position), S_OK);
    HRESULT result = E_UNEXPECTED;
    EXPECT_EQ(List(browser, listing.type, listing.filter, &result), listing.names)
        << Ascii(listing.filter) << " at " << Ascii(listing.position);
    EXPECT_EQ(result, listing.result);
  }
  IEnumString* names = reinterpret_cast<IEnumString*>(1);
  EXPECT_EQ(browser->BrowseOPCAreas(static_cast<OPCAEBROWSETYPE>(3), nullptr, &names), E_INVALIDARG);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(browser->BrowseOPCAreas(OPC_AREA, nullptr, nullptr), E_INVALIDARG);
}

struct Qualified {
  const WCHAR* position;
  const WCHAR* name;
  HRESULT areaResult;
  const WCHAR* area;  // null: none
  HRESULT sourceResult;
  const WCHAR* source;
};

TEST_F(AreaBrowserTest, QualifiesTheAreasAndSourcesBelowThePosition) {
  const Qualified cases[] = {
      {OLESTR(""), OLESTR("Plant"), S_OK, OLESTR("Plant"), E_INVALIDARG, nullptr},
      {OLESTR(""), OLESTR("Status"), OPC_E_INVALIDBRANCHNAME, nullptr, S_OK, OLESTR("Status")},
      {OLESTR("Plant.Boiler1"), OLESTR("Pump2"), S_OK, OLESTR("Plant.Boiler1.Pump2"), E_INVALIDARG, nullptr},
      {OLESTR("Plant.Boiler1"), OLESTR("Level"), OPC_E_INVALIDBRANCHNAME, nullptr, S_OK,
       OLESTR("Plant.Boiler1.Level")},
      // A tag with a tag below it: an area and a source under one name.
      {OLESTR("Plant.Boiler1"), OLESTR("Drum"), S_OK, OLESTR("Plant.Boiler1.Drum"), S_OK,
       OLESTR("Plant.Boiler1.Drum")},
      // Item IDs ignore letter case; the source is named as it was created.
      {OLESTR("Plant.Boiler1.Pump1"), OLESTR("SPEED"), OPC_E_INVALIDBRANCHNAME, nullptr, S_OK,
       OLESTR("Plant.Boiler1.Pump1.Speed")},
      {OLESTR("Plant.Boiler1.Pump1"), OLESTR("Torque"), OPC_E_INVALIDBRANCHNAME, nullptr, E_INVALIDARG,
       nullptr},
      {OLESTR("Plant"), OLESTR(""), E_INVALIDARG, nullptr, E_INVALIDARG, nullptr},
      {OLESTR("Plant"), nullptr, E_INVALIDARG, nullptr, E_INVALIDARG, nullptr},
  };
  IOPCEventAreaBrowser* browser = Browser();
  ASSERT_NE(browser, nullptr);
  for (const Qualified& c : cases) {
    ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, c.position), S_OK);
    const std::string name = Ascii(c.name);
    LPWSTR area = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(browser->GetQualifiedAreaName(c.name, &area), c.areaResult) << name;
    EXPECT_EQ(Take(area), TextOrNull(c.area)) << name;
    LPWSTR source = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(browser->GetQualifiedSourceName(c.name, &source), c.sourceResult) << name;
    EXPECT_EQ(Take(source), TextOrNull(c.source)) << name;
  }
  EXPECT_EQ(browser->GetQualifiedAreaName(OLESTR("Plant"), nullptr), E_INVALIDARG);
  EXPECT_EQ(browser->GetQualifiedSourceName(OLESTR("Status"), nullptr), E_INVALIDARG);
}

// Names and patterns of 64k characters: clean answers, the position kept.
TEST_F(AreaBrowserTest, AnswersNamesAndPatternsOf64kCharactersCleanly) {
  IOPCEventAreaBrowser* browser = Browser();
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, OLESTR("Plant.Boiler1")), S_OK);
  const Names boiler = Here(browser);
  const Text letters(65536, 'P');
  Text path;  // 32k components
  while (path.size() < 65536) path += OLESTR("P.");
  Text stars(65536, '*');
  Text unclosed = Text(OLESTR("Pump[")) + Text(65530, '1');
  for (const Text& long_text : {letters, path}) {
    EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, long_text.c_str()), OPC_E_INVALIDBRANCHNAME);
    EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, long_text.c_str()), OPC_E_INVALIDBRANCHNAME);
    LPWSTR name = nullptr;
    EXPECT_EQ(browser->GetQualifiedAreaName(long_text.c_str(), &name), OPC_E_INVALIDBRANCHNAME);
    EXPECT_EQ(browser->GetQualifiedSourceName(long_text.c_str(), &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);
    HRESULT result = S_OK;
    EXPECT_EQ(List(browser, OPC_AREA, long_text.c_str(), &result), Names{});
    EXPECT_EQ(result, S_FALSE);
  }
  EXPECT_EQ(List(browser, OPC_AREA, stars.c_str()),
            (Names{OLESTR("Pump1"), OLESTR("Pump2"), OLESTR("Drum")}));
  EXPECT_EQ(List(browser, OPC_AREA, unclosed.c_str()), Names{}) << "an unclosed list matches nothing";
  EXPECT_EQ(Here(browser), boiler);
}

// The position is a path of names: the host removing its area leaves a
// browser that lists nothing and still climbs out; the area's return leads
// it back.
TEST_F(AreaBrowserTest, APositionWhoseAreaTheHostRemovedListsNothingAndClimbsOut) {
  IOPCEventAreaBrowser* browser = Browser();
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, OLESTR("Plant.Boiler1.Pump2")), S_OK);
  ASSERT_TRUE(RemoveTag(tags_[2]));  // Plant.Boiler1.Pump2.Speed, the area's only tag
  HRESULT result = S_OK;
  EXPECT_EQ(List(browser, OPC_SOURCE, nullptr, &result), Names{});
  EXPECT_EQ(result, S_FALSE);
  LPWSTR name = nullptr;
  EXPECT_EQ(browser->GetQualifiedSourceName(OLESTR("Speed"), &name), E_INVALIDARG);
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, OLESTR("Speed")), OPC_E_INVALIDBRANCHNAME);

  const DWORD again = Create(OLESTR("Plant.Boiler1.Pump2.Speed"));
  EXPECT_EQ(List(browser, OPC_SOURCE, nullptr), Names{OLESTR("Speed")});
  ASSERT_TRUE(RemoveTag(again));
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, nullptr), S_OK);
  EXPECT_EQ(List(browser, OPC_AREA, nullptr), (Names{OLESTR("Pump1"), OLESTR("Drum")}));
}

}  // namespace
}  // namespace orv::test
