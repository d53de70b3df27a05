// The browse model without COM: finding nodes by short name, the listings
// in every mode with their filters, and browse positions kept as paths of
// names while the host creates and removes tags beside them.
#include <gtest/gtest.h>

#include <vector>

#include "core/library_state.h"
#include "orvane/opc.h"
#include "server/browse_listing.h"
#include "server/browse_position.h"
#include "tagdb/address_space.h"
#include "tagdb/test_values.h"

namespace {

using orv::WString;
using orv::test::Value;

constexpr WCHAR kDot = '.';

class BrowseModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = create(OLESTR("Plant.Area1.Temp"), Value::R4(20.5f), false);
    flow_ = create(OLESTR("Plant.Area1.Flow"), Value::R8(3.0), true);
    level_ = create(OLESTR("Plant.Area2.Level"), Value::I4(7), true);
  }

  DWORD create(const WCHAR* name, const Value& value, bool writable) {
    const DWORD handle = space_.createTag(name, value.get(), 0x00C0, writable);
    EXPECT_NE(handle, orv::kNoTagHandle) << "creating a test tag";
    return handle;
  }

  const orv::CProcessTag& root() const { return space_.root(); }

  std::vector<WString> list(const orv::CProcessTag* start, DWORD kind,
                            const orv::LeafFilter& filter = {}) const {
    std::vector<WString> names;
    if (start == nullptr) return names;
    orv::LockGuard guard(orv::Library().lock);  // listings run with the global lock held
    orv::ListNames(*start, kind, filter, kDot, [&](orv::WStringView name) { names.emplace_back(name); });
    return names;
  }
  std::vector<WString> listAt(const orv::BrowsePosition& position, DWORD kind,
                              const orv::LeafFilter& filter = {}) const {
    return list(position.resolve(root(), kDot), kind, filter);
  }

  orv::AddressSpace space_;
  DWORD temp_ = 0;
  DWORD flow_ = 0;
  DWORD level_ = 0;
};

std::vector<WString> Names(std::initializer_list<const WCHAR*> names) {
  return std::vector<WString>(names.begin(), names.end());
}

// The short name follows the qualifier in force, also where it differs from
// the one a tag was created with and the cut falls outside the tag's own part.
TEST_F(BrowseModelTest, ShortNamesFollowTheQualifierInForce) {
  space_.setQualifier('/');
  const DWORD slashed = create(OLESTR("Plant/Area1.Pump"), Value::I4(1), false);
  space_.setQualifier('.');
  struct Case {
    DWORD tag;  // 0: the branch Plant.Area1
    WCHAR qualifier;
    const WCHAR* shortName;
  };
  const Case cases[] = {
      {temp_, '.', OLESTR("Temp")},
      {temp_, '/', OLESTR("Plant.Area1.Temp")},
      {temp_, 'A', OLESTR("rea1.Temp")},
      {slashed, '.', OLESTR("Pump")},
      {slashed, '/', OLESTR("Area1.Pump")},
      {0, '.', OLESTR("Area1")},
      {0, 'e', OLESTR("a1")},
  };
  const orv::CProcessTag* area1 = orv::FindNode(root(), OLESTR("Plant.Area1"), kDot);
  ASSERT_NE(area1, nullptr);
  for (const Case& c : cases) {
    const orv::CProcessTag* node = c.tag != 0 ? space_.resolve(c.tag) : area1;
    WString scratch;
    EXPECT_EQ(WString(orv::ShortName(*node, c.qualifier, scratch)), WString(c.shortName))
        << char(c.qualifier);
  }
}

TEST_F(BrowseModelTest, FindsNodesByShortNameWithLetterCaseCounting) {
  EXPECT_EQ(orv::FindNode(root(), OLESTR(""), kDot), &root());
  const orv::CProcessTag* plant = orv::FindNode(root(), OLESTR("Plant"), kDot);
  ASSERT_NE(plant, nullptr);
  EXPECT_EQ(plant->itemId(), OLESTR("Plant"));
  EXPECT_EQ(orv::FindNode(root(), OLESTR("Plant.Area1.Temp"), kDot), space_.resolve(temp_));
  EXPECT_EQ(orv::FindNode(root(), OLESTR("plant"), kDot), nullptr);
  EXPECT_EQ(orv::FindNode(root(), OLESTR("Plant.Area3"), kDot), nullptr);
  EXPECT_EQ(orv::FindNode(root(), OLESTR("Plant.Area1.Temp.X"), kDot), nullptr);
  EXPECT_EQ(orv::FindNode(root(), OLESTR("Area1"), kDot), nullptr);
}

TEST_F(BrowseModelTest, ListsEveryModeInChildOrder) {
  orv::BrowsePosition position;
  EXPECT_EQ(listAt(position, OPC_BRANCH), Names({OLESTR("Plant")}));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({}));
  EXPECT_EQ(listAt(position, OPC_FLAT),
            Names({OLESTR("Plant.Area1.Temp"), OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")}));
  ASSERT_TRUE(position.moveDown(root(), OLESTR("Plant"), kDot));
  EXPECT_EQ(listAt(position, OPC_BRANCH), Names({OLESTR("Area1"), OLESTR("Area2")}));
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area1"), kDot));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Temp"), OLESTR("Flow")}));
  EXPECT_EQ(listAt(position, OPC_BRANCH), Names({}));
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area2"), kDot));
  EXPECT_EQ(listAt(position, OPC_FLAT), Names({OLESTR("Plant.Area2.Level")}));
  // A position may name a tag: nothing is listed there.
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area1.Temp"), kDot));
  EXPECT_EQ(listAt(position, OPC_BRANCH), Names({}));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({}));
  EXPECT_EQ(listAt(position, OPC_FLAT), Names({}));
  // Unknown kinds list nothing.
  EXPECT_EQ(list(&root(), 0), Names({}));
  EXPECT_EQ(list(&root(), 4), Names({}));
}

struct FilterCase {
  const WCHAR* pattern;  // null: no name filter
  VARTYPE dataType;
  DWORD accessRights;
  std::vector<WString> leaves;  // OPC_LEAF at Plant.Area1
  std::vector<WString> flat;    // OPC_FLAT at the root
};

class BrowseFilterTest : public BrowseModelTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(BrowseFilterTest, FiltersLeavesByTheirFullName) {
  const FilterCase& c = GetParam();
  const orv::NamePattern pattern(c.pattern != nullptr ? c.pattern : OLESTR(""));
  orv::LeafFilter filter;
  filter.pattern = c.pattern != nullptr ? &pattern : nullptr;
  filter.dataType = c.dataType;
  filter.accessRights = c.accessRights;
  EXPECT_EQ(list(orv::FindNode(root(), OLESTR("Plant.Area1"), kDot), OPC_LEAF, filter), c.leaves);
  EXPECT_EQ(list(&root(), OPC_FLAT, filter), c.flat);
  // Branches take no filter.
  EXPECT_EQ(list(&root(), OPC_BRANCH, filter), Names({OLESTR("Plant")}));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, BrowseFilterTest,
    ::testing::Values(
        FilterCase{
            nullptr, VT_EMPTY, 0, Names({OLESTR("Temp"), OLESTR("Flow")}),
            Names({OLESTR("Plant.Area1.Temp"), OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")})},
        // The pattern meets the full item ID, also where the short name is returned.
        FilterCase{OLESTR("T*"), VT_EMPTY, 0, Names({}), Names({})},
        FilterCase{OLESTR("*.T*"), VT_EMPTY, 0, Names({OLESTR("Temp")}), Names({OLESTR("Plant.Area1.Temp")})},
        FilterCase{
            OLESTR("*l*"), VT_EMPTY, 0, Names({OLESTR("Temp"), OLESTR("Flow")}),
            Names({OLESTR("Plant.Area1.Temp"), OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")})},
        FilterCase{nullptr, VT_R4, 0, Names({OLESTR("Temp")}), Names({OLESTR("Plant.Area1.Temp")})},
        FilterCase{nullptr, VT_I4, 0, Names({}), Names({OLESTR("Plant.Area2.Level")})},
        FilterCase{nullptr, VT_BSTR, 0, Names({}), Names({})},
        FilterCase{nullptr, VT_EMPTY, 2, Names({OLESTR("Flow")}),
                   Names({OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")})},
        FilterCase{
            nullptr, VT_EMPTY, 1, Names({OLESTR("Temp"), OLESTR("Flow")}),
            Names({OLESTR("Plant.Area1.Temp"), OLESTR("Plant.Area1.Flow"), OLESTR("Plant.Area2.Level")})},
        FilterCase{nullptr, VT_EMPTY, 4, Names({}), Names({})},  // a right no tag has
        FilterCase{OLESTR("*Area2*"), VT_I4, 3, Names({}), Names({OLESTR("Plant.Area2.Level")})}));

TEST_F(BrowseModelTest, MovesUpDownAndTo) {
  orv::BrowsePosition position;
  EXPECT_FALSE(position.moveUp());
  // DOWN takes the part after the last qualifier, looked for below the position.
  EXPECT_FALSE(position.moveDown(root(), OLESTR("Plant.Area1"), kDot));
  EXPECT_FALSE(position.moveDown(root(), OLESTR("plant"), kDot));
  EXPECT_FALSE(position.moveDown(root(), OLESTR(""), kDot));  // there is no branch with an empty name
  EXPECT_TRUE(position.atRoot());
  ASSERT_TRUE(position.moveDown(root(), OLESTR("Elsewhere.Plant"), kDot));
  ASSERT_TRUE(position.moveDown(root(), OLESTR("Area1"), kDot));
  EXPECT_EQ(position.joined(kDot), OLESTR("Plant.Area1"));
  EXPECT_EQ(position.itemIdOf(OLESTR("Temp"), kDot), OLESTR("Plant.Area1.Temp"));
  ASSERT_TRUE(position.moveDown(root(), OLESTR("Temp"), kDot));  // into a tag
  EXPECT_FALSE(position.moveDown(root(), OLESTR("Temp"), kDot));
  ASSERT_TRUE(position.moveUp());
  ASSERT_TRUE(position.moveUp());
  EXPECT_EQ(position.joined(kDot), OLESTR("Plant"));

  EXPECT_FALSE(position.moveTo(root(), OLESTR("Plant.Nothing"), kDot));
  EXPECT_EQ(position.joined(kDot), OLESTR("Plant"));  // a failed move leaves the position
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area2"), kDot));
  EXPECT_EQ(position.names(), Names({OLESTR("Plant"), OLESTR("Area2")}));
  ASSERT_TRUE(position.moveTo(root(), OLESTR(""), kDot));
  EXPECT_TRUE(position.atRoot());
  EXPECT_EQ(position.itemIdOf(OLESTR("Plant"), kDot), OLESTR("Plant"));
}

// A branch whose component is empty (from a name with a leading qualifier)
// is entered like any other.
TEST_F(BrowseModelTest, EntersABranchWithAnEmptyName) {
  create(OLESTR(".Hidden"), Value::R4(1), false);
  orv::BrowsePosition position;
  ASSERT_TRUE(position.moveDown(root(), OLESTR(""), kDot));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Hidden")}));
  ASSERT_TRUE(position.moveTo(root(), OLESTR(".Hidden"), kDot));
  EXPECT_EQ(position.names(), Names({OLESTR(""), OLESTR("Hidden")}));
}

TEST_F(BrowseModelTest, PositionSurvivesTagsCreatedAndRemovedBesideIt) {
  orv::BrowsePosition position;
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area1"), kDot));
  create(OLESTR("Plant.Area0.First"), Value::R4(0), false);  // a sibling before it
  create(OLESTR("Plant.Area1.Pressure"), Value::R4(0), false);
  ASSERT_TRUE(space_.removeTag(level_));  // Area2 goes with its last tag
  ASSERT_TRUE(space_.removeTag(flow_));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Temp"), OLESTR("Pressure")}));
  EXPECT_TRUE(position.moveDown(root(), OLESTR("Pressure"), kDot));
}

TEST_F(BrowseModelTest, PositionWhoseBranchWasRemovedLeadsNowhereUntilItMoves) {
  orv::BrowsePosition position;
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area2"), kDot));
  ASSERT_TRUE(space_.removeTag(level_));  // prunes Area2
  EXPECT_EQ(position.resolve(root(), kDot), nullptr);
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({}));
  EXPECT_EQ(listAt(position, OPC_FLAT), Names({}));
  EXPECT_FALSE(position.moveDown(root(), OLESTR("Level"), kDot));
  EXPECT_EQ(position.joined(kDot), OLESTR("Plant.Area2"));

  // Created again, the branch is found by the same path.
  level_ = create(OLESTR("Plant.Area2.Level"), Value::I4(8), true);
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Level")}));
  ASSERT_TRUE(space_.removeTag(level_));

  // UP needs no node: it climbs to a part of the path that still exists.
  ASSERT_TRUE(position.moveUp());
  EXPECT_EQ(listAt(position, OPC_BRANCH), Names({OLESTR("Area1")}));
}

TEST_F(BrowseModelTest, KnowsAFlatNameSpace) {
  EXPECT_TRUE(orv::IsHierarchical(root()));
  orv::AddressSpace flat;
  EXPECT_FALSE(orv::IsHierarchical(flat.root()));
  ASSERT_NE(flat.createTag(OLESTR("Temp"), Value::R4(1).get(), 0xC0, false), orv::kNoTagHandle);
  ASSERT_NE(flat.createTag(OLESTR("Flow"), Value::R4(1).get(), 0xC0, false), orv::kNoTagHandle);
  EXPECT_FALSE(orv::IsHierarchical(flat.root()));
}

// Tag Plant.Area1.Temp.Alarm makes a branch Temp beside the tag
// Plant.Area1.Temp: the walk takes the branch, which it can go on through.
TEST_F(BrowseModelTest, ABranchIsNotHiddenByATagOfTheSameShortName) {
  create(OLESTR("Plant.Area1.Temp.Alarm"), Value::Bool(false), false);
  orv::BrowsePosition position;
  ASSERT_TRUE(position.moveTo(root(), OLESTR("Plant.Area1"), kDot));
  EXPECT_EQ(listAt(position, OPC_BRANCH), Names({OLESTR("Temp")}));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Temp"), OLESTR("Flow")}));
  ASSERT_TRUE(position.moveDown(root(), OLESTR("Temp"), kDot));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Alarm")}));
  EXPECT_EQ(orv::FindNode(root(), OLESTR("Plant.Area1.Temp.Alarm"), kDot),
            space_.lookup(OLESTR("Plant.Area1.Temp.Alarm")));
}

// A top-level tag with tags below it is a branch for browsing, not a leaf.
TEST_F(BrowseModelTest, ATagWithChildrenIsListedAsABranch) {
  create(OLESTR("Solo"), Value::R4(1), false);
  create(OLESTR("Solo.Child"), Value::R4(2), false);
  EXPECT_EQ(list(&root(), OPC_BRANCH), Names({OLESTR("Plant"), OLESTR("Solo")}));
  EXPECT_EQ(list(&root(), OPC_LEAF), Names({}));
  orv::BrowsePosition position;
  ASSERT_TRUE(position.moveDown(root(), OLESTR("Solo"), kDot));
  EXPECT_EQ(listAt(position, OPC_LEAF), Names({OLESTR("Child")}));
}

// A name of 64k characters makes a tree of 32k levels; the flat listing
// walks it without recursion.
TEST_F(BrowseModelTest, ListsAVeryDeepTreeFlat) {
  WString deep;
  for (int i = 0; i < 32767; ++i) deep += OLESTR("a.");
  deep += OLESTR("z");
  create(deep.c_str(), Value::R4(0), false);
  const orv::NamePattern pattern(OLESTR("a.a.*z"));
  orv::LeafFilter filter;
  filter.pattern = &pattern;
  EXPECT_EQ(list(&root(), OPC_FLAT, filter), std::vector<WString>{deep});
  EXPECT_NE(orv::FindNode(root(), deep, kDot), nullptr);
}

}  // namespace
