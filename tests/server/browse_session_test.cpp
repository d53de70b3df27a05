// One client's browsing against the library's address space: moves, the
// listings with their filters, item IDs, a flat name space, bad input.
#include "server/browse_session.h"

#include <gtest/gtest.h>

#include "orvane/opc.h"
#include "server/browse_fixture.h"

namespace orv::test {
namespace {

constexpr HRESULT kInvalidItemId = OPC_E_INVALIDITEMID;
constexpr DWORD kUp = OPC_BROWSE_UP, kDown = OPC_BROWSE_DOWN, kTo = OPC_BROWSE_TO;
constexpr DWORD kBranch = OPC_BRANCH, kLeaf = OPC_LEAF, kFlat = OPC_FLAT;

// Tests talk to one session_ through two helpers that turn its out parameters into plain values,
// so a whole call can be compared in a single line. Expectations inside the helpers also check the
// out pointers on each call.
class BrowseSessionTest : public AddressSpaceClientTest {
 protected:
  // A listing that finds nothing must still return S_OK and a real enumerator. Tests that expect
  // Names({}) therefore check that contract too, not just the empty result.
  std::vector<WString> browse(DWORD kind, const WCHAR* filter = nullptr, VARTYPE type = VT_EMPTY,
                              DWORD rights = 0) {
    IEnumString* names = nullptr;
    EXPECT_EQ(session_.browseItemIds(kind, filter, type, rights, &names), S_OK);
    EXPECT_NE(names, nullptr);
    return Drain(names);
  }
  // GetItemID's result and text.
  std::pair<HRESULT, WString> itemId(const WCHAR* name) {
    // The pointer starts as a non-null dummy so that the failure branch proves getItemId wrote
    // null itself. Starting from null would pass even if the call left the pointer alone.
    WCHAR* text = reinterpret_cast<WCHAR*>(1);
    const HRESULT hr = session_.getItemId(name, &text);
    WString result;
    if (SUCCEEDED(hr)) {
      // The text is copied before it is freed; result must not refer to the returned buffer
      // afterwards.
      result = text;
      FreeWideString(text, true);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    return {hr, result};
  }

  // GoogleTest builds a new fixture for each test, so no browse position carries over from one
  // test to the next.
  BrowseSession session_{Library()};
};

TEST_F(BrowseSessionTest, WalksThePlant) {
  CreatePlant();
  EXPECT_TRUE(session_.isHierarchical());
  EXPECT_EQ(browse(kBranch), Names({OLESTR("Plant")}));
  EXPECT_EQ(session_.changePosition(kUp, nullptr), E_FAIL);  // at the root
  // From the root this looks for Area1, the part after the last dot, and the root holds only
  // Plant.
  EXPECT_EQ(session_.changePosition(kDown, OLESTR("Plant.Area1")), E_FAIL);
  EXPECT_EQ(session_.changePosition(kDown, OLESTR("plant")), E_FAIL);  // letter case counts
  ASSERT_EQ(session_.changePosition(kDown, OLESTR("Plant")), S_OK);
  EXPECT_EQ(browse(kBranch), Names({OLESTR("Area1"), OLESTR("Area2")}));

  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area1")), S_OK);
  EXPECT_EQ(browse(kLeaf), Names({OLESTR("Temp"), OLESTR("Flow")}));
  // The filter is matched against Plant.Area1.Temp, which starts with P, so T* finds nothing
  // although the listed name would be Temp. With *.T* the star takes Plant.Area1 and the rest
  // matches .Temp.
  EXPECT_EQ(browse(kLeaf, OLESTR("T*")), Names({}));
  EXPECT_EQ(browse(kLeaf, OLESTR("*.T*")), Names({OLESTR("Temp")}));
  // An empty filter string filters nothing, just like null, so only the data type drops Flow here.
  EXPECT_EQ(browse(kLeaf, OLESTR(""), VT_R4), Names({OLESTR("Temp")}));
  EXPECT_EQ(browse(kLeaf, nullptr, VT_EMPTY, 2), Names({OLESTR("Flow")}));
  EXPECT_EQ(itemId(OLESTR("Temp")), std::make_pair(S_OK, WString(OLESTR("Plant.Area1.Temp"))));
  EXPECT_EQ(itemId(OLESTR("Nothing")).first, kInvalidItemId);
  // An empty or null name asks for the ID of the position itself. At the root that is an empty
  // string with S_OK, not an error.
  EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString(OLESTR("Plant.Area1"))));
  EXPECT_EQ(itemId(nullptr), std::make_pair(S_OK, WString(OLESTR("Plant.Area1"))));

  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area2")), S_OK);
  EXPECT_EQ(browse(kFlat), Names({OLESTR("Plant.Area2.Level")}));
  ASSERT_EQ(session_.changePosition(kUp, nullptr), S_OK);
  EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString(OLESTR("Plant"))));
  ASSERT_EQ(session_.changePosition(kTo, OLESTR("")), S_OK);
  EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString()));
  EXPECT_EQ(itemId(OLESTR("Plant")), std::make_pair(S_OK, WString(OLESTR("Plant"))));
  EXPECT_EQ(browse(kFlat),
            Names({OLESTR("Plant.Area1.Temp"), OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")}));

  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area1.Temp")), S_OK);
  EXPECT_EQ(browse(kLeaf), Names({}));
  EXPECT_EQ(browse(kBranch), Names({}));
}

TEST_F(BrowseSessionTest, RefusesBadMovesAndKeepsThePosition) {
  CreatePlant();
  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area1")), S_OK);
  // Temp exists below Plant.Area1, so a DOWN with this name would succeed; the failure comes from
  // the direction value alone.
  for (DWORD direction : {0u, 4u, 0xFFFFFFFFu})
    EXPECT_EQ(session_.changePosition(direction, OLESTR("Temp")), E_FAIL);
  EXPECT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area9")), E_FAIL);
  EXPECT_EQ(session_.changePosition(kTo, OLESTR("plant.area1")), E_FAIL);
  EXPECT_EQ(session_.changePosition(kDown, OLESTR("Missing")), E_FAIL);
  EXPECT_EQ(session_.changePosition(kDown, nullptr), E_FAIL);
  // One character more than a 16-bit count can hold. Moves and getItemId fail on such a name,
  // while as a filter it simply matches nothing and the listing still returns S_OK.
  const WString huge(65536, 'x');
  EXPECT_EQ(session_.changePosition(kTo, huge.c_str()), E_FAIL);
  EXPECT_EQ(session_.changePosition(kDown, huge.c_str()), E_FAIL);
  EXPECT_EQ(itemId(huge.c_str()).first, kInvalidItemId);
  EXPECT_EQ(browse(kLeaf, huge.c_str()), Names({}));
  // Reading the position back shows that none of the failed calls above moved it.
  EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString(OLESTR("Plant.Area1"))));
  // Unknown listing kinds give an empty enumerator and S_OK.
  EXPECT_EQ(browse(0), Names({}));
  EXPECT_EQ(browse(4), Names({}));
}

TEST_F(BrowseSessionTest, NullOutPointersAreInvalidArguments) {
  CreatePlant();
  // The other arguments are valid in both calls, so the null out pointer alone causes the error.
  EXPECT_EQ(session_.browseItemIds(kFlat, nullptr, VT_EMPTY, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(session_.getItemId(OLESTR("Plant"), nullptr), E_INVALIDARG);
}

TEST_F(BrowseSessionTest, AFlatNameSpaceListsFlatAndRefusesEveryMove) {
  Create(OLESTR("Temp"), Value::R4(1));
  Create(OLESTR("Flow"), Value::I4(2), true);
  EXPECT_FALSE(session_.isHierarchical());
  // Even the move to the root, which succeeds in a hierarchical name space, fails in a flat one.
  EXPECT_EQ(session_.changePosition(kTo, OLESTR("")), E_FAIL);
  EXPECT_EQ(session_.changePosition(kDown, OLESTR("Temp")), E_FAIL);
  EXPECT_EQ(browse(kBranch), Names({OLESTR("Temp"), OLESTR("Flow")}));  // taken as flat
  // F* matches here because a top-level tag's full name has no branch in front of it.
  EXPECT_EQ(browse(kLeaf, OLESTR("F*")), Names({OLESTR("Flow")}));
  EXPECT_EQ(itemId(OLESTR("Temp")), std::make_pair(S_OK, WString(OLESTR("Temp"))));
  EXPECT_EQ(itemId(OLESTR("Level")).first, kInvalidItemId);
}

// The host removes the deep tags: the name space turns flat, and the next
// listing starts from the root again.
TEST_F(BrowseSessionTest, ANameSpaceTurnedFlatTakesThePositionBackToTheRoot) {
  CreatePlant();
  // Top has no qualifier in its name, so once the three deep tags are gone the name space is flat
  // but not empty.
  const DWORD top = Create(OLESTR("Top"));
  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area1")), S_OK);
  for (DWORD handle : {temp_, flow_, level_}) ASSERT_TRUE(RemoveTag(handle));
  EXPECT_EQ(browse(kLeaf), Names({OLESTR("Top")}));
  EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString()));
  ASSERT_TRUE(RemoveTag(top));
  EXPECT_EQ(browse(kFlat), Names({}));
}

TEST_F(BrowseSessionTest, APositionWhoseBranchWasRemovedFailsTheNextMoveDown) {
  CreatePlant();
  // Volume keeps Area2 and Tank alive when Level is removed below; without it Area2 would be
  // pruned at that point.
  const DWORD volume = Create(OLESTR("Plant.Area2.Tank.Volume"));
  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area2.Tank")), S_OK);
  ASSERT_TRUE(RemoveTag(level_));
  const DWORD other = Create(OLESTR("Plant.Area3.Other"));
  EXPECT_EQ(browse(kLeaf), Names({OLESTR("Volume")}));  // its own branch is still there
  ASSERT_TRUE(RemoveTag(other));

  ASSERT_TRUE(RemoveTag(volume));  // Tank and Area2 go with it
  EXPECT_EQ(browse(kLeaf), Names({}));
  EXPECT_EQ(browse(kFlat), Names({}));
  EXPECT_EQ(session_.changePosition(kDown, OLESTR("Volume")), E_FAIL);
  EXPECT_EQ(itemId(OLESTR("Volume")).first, kInvalidItemId);
  // The first UP lands on Plant.Area2, which is gone too, and still succeeds because climbing
  // needs no existing node. The second reaches Plant, where only Area1 is left.
  ASSERT_EQ(session_.changePosition(kUp, nullptr), S_OK);
  ASSERT_EQ(session_.changePosition(kUp, nullptr), S_OK);
  EXPECT_EQ(browse(kBranch), Names({OLESTR("Area1")}));
}

// The host removes the tag A.B, and with it A.B.C and the branch B the client
// stands in. UP climbs the path one level at a time whatever is left around
// it (even when nothing hierarchical is); created again, the branch is
// browsed as before.
TEST_F(BrowseSessionTest, UpLeavesABranchTheHostRemovedAndTheBranchWorksWhenCreatedAgain) {
  struct Case {
    const char* left;                  // what stays in the space
    std::vector<const WCHAR*> others;  // the tags that stay
    std::vector<WString> branchesAtA;  // OPC_BRANCH at A once B is gone
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a flat tag", {OLESTR("Top")}, {}},
      {"another branch", {OLESTR("X.Y")}, {}},
      {"a sibling under A", {OLESTR("A.D.E")}, Names({OLESTR("D")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    EmptyAddressSpace();
    for (const WCHAR* name : c.others) Create(name);
    Create(OLESTR("A.B.C"));
    const DWORD ab = Create(OLESTR("A.B"));
    ASSERT_EQ(session_.changePosition(kTo, OLESTR("")), S_OK);
    ASSERT_EQ(session_.changePosition(kDown, OLESTR("A")), S_OK);
    ASSERT_EQ(session_.changePosition(kDown, OLESTR("B")), S_OK);
    ASSERT_EQ(browse(kLeaf), Names({OLESTR("C")}));

    ASSERT_TRUE(RemoveTag(ab));
    EXPECT_EQ(session_.changePosition(kDown, OLESTR("C")), E_FAIL);
    ASSERT_EQ(session_.changePosition(kUp, nullptr), S_OK);
    EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString(OLESTR("A"))));
    if (session_.isHierarchical()) {
      EXPECT_EQ(browse(kBranch), c.branchesAtA);
    }
    ASSERT_EQ(session_.changePosition(kUp, nullptr), S_OK);
    EXPECT_EQ(itemId(OLESTR("")), std::make_pair(S_OK, WString()));
    EXPECT_EQ(session_.changePosition(kUp, nullptr), E_FAIL);  // at the root

    // Created again, the branch is there to enter and list; and a position
    // the client did not move out of leads to it again, being kept by path.
    const DWORD again = Create(OLESTR("A.B.C"));
    ASSERT_EQ(session_.changePosition(kDown, OLESTR("A")), S_OK);
    ASSERT_EQ(session_.changePosition(kDown, OLESTR("B")), S_OK);
    EXPECT_EQ(browse(kLeaf), Names({OLESTR("C")}));
    ASSERT_TRUE(RemoveTag(again));
    if (session_.isHierarchical()) {
      EXPECT_EQ(browse(kLeaf), Names({}));  // (a flat listing would take it to the root)
    }
    Create(OLESTR("A.B.C"));
    EXPECT_EQ(browse(kLeaf), Names({OLESTR("C")}));
    EXPECT_EQ(itemId(OLESTR("C")), std::make_pair(S_OK, WString(OLESTR("A.B.C"))));
  }
}

TEST_F(BrowseSessionTest, EachSessionHasItsOwnPosition) {
  CreatePlant();
  BrowseSession other(Library());
  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Plant.Area1")), S_OK);
  ASSERT_EQ(other.changePosition(kTo, OLESTR("Plant.Area2")), S_OK);
  // Listed after the other session has moved: a shared position would give Level here.
  EXPECT_EQ(browse(kLeaf), Names({OLESTR("Temp"), OLESTR("Flow")}));
  IEnumString* names = nullptr;
  ASSERT_EQ(other.browseItemIds(kLeaf, nullptr, VT_EMPTY, 0, &names), S_OK);
  EXPECT_EQ(Drain(names), Names({OLESTR("Level")}));
}

// The enumerator holds its own copies: the tags can go while the client
// iterates, and Clone, Skip and Reset work on the copies.
TEST_F(BrowseSessionTest, TheListingOutlivesTheTagsItNames) {
  CreatePlant();
  IEnumString* names = nullptr;
  ASSERT_EQ(session_.browseItemIds(kFlat, nullptr, VT_EMPTY, 0, &names), S_OK);
  for (DWORD handle : {temp_, flow_, level_}) ASSERT_TRUE(RemoveTag(handle));
  // Skipping before cloning shows that a clone starts at the original's current place: it yields
  // the last two of the three names.
  ASSERT_EQ(names->Skip(1), S_OK);
  IEnumString* clone = nullptr;
  ASSERT_EQ(names->Clone(&clone), S_OK);
  EXPECT_EQ(Drain(clone), Names({OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")}));
  ASSERT_EQ(names->Reset(), S_OK);
  LPOLESTR two[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  ASSERT_EQ(names->Next(2, two, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(WString(two[0]), OLESTR("Plant.Area1.Temp"));
  EXPECT_EQ(WString(two[1]), OLESTR("Plant.Area1.Flow"));
  // Strings handed out by Next belong to the caller, so each one is freed here.
  for (LPOLESTR text : two) FreeWideString(text, true);
  // The original goes on after the two names fetched by Next, leaving one.
  EXPECT_EQ(Drain(names), Names({OLESTR("Plant.Area2.Level")}));
}

// Characters above U+007F in names and filters.
TEST_F(BrowseSessionTest, FiltersKeepCharactersBeyondAscii) {
  // The names mix characters below U+0100 with others far above it, so narrowing to either 7 or 8
  // bits would change a returned name.
  Create(OLESTR("M\u00fchle.Ofen\u00b0C"));
  Create(OLESTR("M\u00fchle.Zulauf"));
  Create(OLESTR("\u6c34\u5854.\u6c34\u4f4d"));
  EXPECT_EQ(browse(kFlat, OLESTR("M\u00fchle.*")),
            Names({OLESTR("M\u00fchle.Ofen\u00b0C"), OLESTR("M\u00fchle.Zulauf")}));
  EXPECT_EQ(browse(kFlat, OLESTR("*\u00b0C")), Names({OLESTR("M\u00fchle.Ofen\u00b0C")}));
  EXPECT_EQ(browse(kFlat, OLESTR("\u6c34*")), Names({OLESTR("\u6c34\u5854.\u6c34\u4f4d")}));
  ASSERT_EQ(session_.changePosition(kDown, OLESTR("\u6c34\u5854")), S_OK);
  EXPECT_EQ(browse(kLeaf), Names({OLESTR("\u6c34\u4f4d")}));
  EXPECT_EQ(itemId(OLESTR("\u6c34\u4f4d")),
            std::make_pair(S_OK, WString(OLESTR("\u6c34\u5854.\u6c34\u4f4d"))));
}

// Another qualifier splits names and builds item IDs alike.
TEST_F(BrowseSessionTest, FollowsTheQualifierInForce) {
  ASSERT_EQ(SetOrvaneQualifier('/'), '/');
  // With the slash in force the dot is an ordinary character: the name splits into Line, Motor.1
  // and Speed.
  Create(OLESTR("Line/Motor.1/Speed"));
  ASSERT_EQ(session_.changePosition(kTo, OLESTR("Line/Motor.1")), S_OK);
  EXPECT_EQ(browse(kLeaf), Names({OLESTR("Speed")}));
  EXPECT_EQ(itemId(OLESTR("Speed")), std::make_pair(S_OK, WString(OLESTR("Line/Motor.1/Speed"))));
}

}  // namespace
}  // namespace orv::test
