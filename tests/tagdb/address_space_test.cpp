#include "tagdb/address_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tagdb/test_values.h"

namespace {

using orv::AddressSpace;
using orv::CProcessTag;
using orv::kNoTagHandle;
using orv::WString;
using orv::test::Value;

// The name a search among a node's siblings compares: a tag's full item ID,
// a branch's component.
WString NameOf(const CProcessTag& node) {
  return node.isTag() ? node.itemId() : WString(node.name.text());
}

// A name for a failure message (the names here are ASCII).
std::string Ascii(const WCHAR* name) {
  return std::string(name, name + std::char_traits<WCHAR>::length(name));
}

// Every tree behaviour is checked with hashing off, with a 7-slot table (most
// probes run out and fall back to the children) and with a roomy table.
class AddressSpaceTest : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override { space_.setTableSize(GetParam()); }

  DWORD Create(const WCHAR* name, bool writable = false) {
    return space_.createTag(name, Value::R4(1.5f).get(), orv::kQualityGood, writable);
  }
  CProcessTag* Find(const WCHAR* name) { return space_.lookup(name); }
  const CProcessTag* Child(const CProcessTag& node, const WCHAR* name) {
    for (const auto& child : node.children()) {
      if (NameOf(*child) == WString(name)) return child.get();
    }
    return nullptr;
  }

  // Branches without children anywhere below `node`.
  static int EmptyBranches(const CProcessTag& node) {
    int count = 0;
    for (const auto& child : node.children()) {
      if (!child->isTag() && child->children().empty()) ++count;
      count += EmptyBranches(*child);
    }
    return count;
  }

  AddressSpace space_;
};

INSTANTIATE_TEST_SUITE_P(Hashing, AddressSpaceTest, ::testing::Values(0u, 7u, 1009u),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == 0 ? std::string("Off") : "Size" + std::to_string(info.param);
                         });

TEST_P(AddressSpaceTest, CreatesBranchesAndTheTagUnderTheLastOne) {
  const DWORD handle = Create(OLESTR("Area1.Pump3.Speed"), true);
  ASSERT_NE(handle, kNoTagHandle);
  ASSERT_NE(handle, 0u);
  const CProcessTag* area = Child(space_.root(), OLESTR("Area1"));
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(area->isTag());
  const CProcessTag* pump = Child(*area, OLESTR("Pump3"));
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(pump->parent, area);
  const CProcessTag* tag = Child(*pump, OLESTR("Area1.Pump3.Speed"));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->handle, handle);
  EXPECT_EQ(tag->accessRights, orv::kAccessReadable | orv::kAccessWriteable);
  EXPECT_EQ(tag->quality, orv::kQualityGood);
  EXPECT_EQ(tag->value.vt, VT_R4);
  EXPECT_EQ(space_.resolve(handle), tag);
}

TEST_P(AddressSpaceTest, LooksUpIgnoringCaseAndJoinsAccessPaths) {
  const DWORD handle = Create(OLESTR("Area1.Pump3.Speed"));
  CProcessTag* tag = space_.resolve(handle);
  EXPECT_EQ(Find(OLESTR("area1.pump3.speed")), tag);
  EXPECT_EQ(space_.lookup(OLESTR("Area1"), OLESTR("Pump3.Speed")), tag);
  EXPECT_EQ(space_.lookup(OLESTR("Area1."), OLESTR("Pump3.Speed")), tag);
  EXPECT_EQ(space_.lookup(OLESTR("AREA1.PUMP3"), OLESTR("SPEED")), tag);
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Flow")), nullptr);
  EXPECT_EQ(Find(OLESTR("Area2.Pump3.Speed")), nullptr);
  // A top-level branch is found by its one component; deeper branches are
  // not, because their names hold no qualifier.
  EXPECT_EQ(Find(OLESTR("area1")), Child(space_.root(), OLESTR("Area1")));
  EXPECT_EQ(Find(OLESTR("Area1.Pump3")), nullptr);
  EXPECT_EQ(Find(OLESTR("")), nullptr);
}

TEST_P(AddressSpaceTest, KeepsTheNameExactlyAsCreated) {
  const DWORD handle = Create(OLESTR("MiXeD.CaSe"));
  EXPECT_EQ(space_.resolve(handle)->itemId(), WString(OLESTR("MiXeD.CaSe")));
}

// A tag keeps only what follows its parent's path where the path spells its
// name exactly, and its whole name where it does not; either way the item ID
// is the name as created and lookups find it by that name.
TEST_P(AddressSpaceTest, BuildsTheItemIdFromThePathAsCreated) {
  struct Case {
    const WCHAR* before;  // created first, or null
    char qualifier;       // in force for the second
    const WCHAR* name;
    bool keepsLastOnly;
  };
  const Case cases[] = {
      {nullptr, '.', OLESTR("Site01.Area042.Unit007.Group3.Sig100013"), true},
      {OLESTR("A"), '.', OLESTR("A.B"), true},         // below a top-level tag
      {OLESTR("A"), '.', OLESTR("a.B"), false},        // the path is spelt A
      {OLESTR("P.Q.R"), '.', OLESTR("p.Q.S"), false},  // new branch below a path spelt P
      {OLESTR("P.Q.R"), '.', OLESTR("P.q.S"), false},
      {OLESTR("P.Q.R"), '/', OLESTR("P/Q/S"), false},  // the path is spelt P.Q
      {OLESTR("P.Q"), '/', OLESTR("P/P.Q/Z"), false},  // below the tag P.Q, found by its item ID
      {nullptr, '.', OLESTR("Hall.Kesseläā.Druckāāāāāāā"), true},
      {nullptr, '.', OLESTR("Area1..Gap"), true},
      {nullptr, '.', OLESTR("Area1.Long name of a signal past any inline room"), true},
  };
  for (const Case& c : cases) {
    space_.clear();
    space_.setTableSize(GetParam());
    space_.setQualifier('.');
    if (c.before != nullptr) {
      ASSERT_NE(Create(c.before), kNoTagHandle) << Ascii(c.before);
    }
    space_.setQualifier(c.qualifier);
    const DWORD handle = Create(c.name);
    ASSERT_NE(handle, kNoTagHandle) << Ascii(c.name);
    const CProcessTag* tag = space_.resolve(handle);
    EXPECT_EQ(tag->itemId(), WString(c.name)) << Ascii(c.name);
    EXPECT_TRUE(tag->itemIdEquals(c.name)) << Ascii(c.name);
    EXPECT_EQ(tag->name.joined(), c.keepsLastOnly) << Ascii(c.name);
    EXPECT_EQ(Find(c.name), tag) << Ascii(c.name);
    EXPECT_EQ(Create(c.name), kNoTagHandle) << Ascii(c.name);
    // Removal finds the tag's hash entry by the same item ID.
    ASSERT_TRUE(space_.removeTag(handle)) << Ascii(c.name);
    EXPECT_EQ(Find(c.name), nullptr) << Ascii(c.name);
    EXPECT_NE(Create(c.name), kNoTagHandle) << Ascii(c.name);
  }
}

TEST_P(AddressSpaceTest, TrailingQualifierMakesATopLevelTagAndNoBranch) {
  const DWORD handle = Create(OLESTR("A."));
  ASSERT_NE(handle, kNoTagHandle);
  ASSERT_EQ(space_.root().children().size(), 1u);
  EXPECT_EQ(space_.root().children()[0]->itemId(), WString(OLESTR("A.")));
  EXPECT_EQ(Find(OLESTR("A.")), space_.resolve(handle));
  EXPECT_EQ(Find(OLESTR("A")), nullptr);
}

TEST_P(AddressSpaceTest, LeadingQualifierMakesAnEmptyBranch) {
  const DWORD handle = Create(OLESTR(".A"));
  ASSERT_NE(handle, kNoTagHandle);
  const CProcessTag* empty = Child(space_.root(), OLESTR(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->isTag());
  EXPECT_EQ(Child(*empty, OLESTR(".A")), space_.resolve(handle));
  EXPECT_EQ(Find(OLESTR(".a")), space_.resolve(handle));
  // The empty name now finds that branch, so no empty-named tag can be made.
  EXPECT_EQ(Create(OLESTR("")), kNoTagHandle);
}

TEST_P(AddressSpaceTest, EmptyNameMakesATopLevelTag) {
  const DWORD handle = Create(OLESTR(""));
  ASSERT_NE(handle, kNoTagHandle);
  EXPECT_EQ(space_.root().children().size(), 1u);
  EXPECT_EQ(Find(OLESTR("")), space_.resolve(handle));
  EXPECT_EQ(Create(OLESTR("")), kNoTagHandle);
}

TEST_P(AddressSpaceTest, ATagUnderATag) {
  const DWORD a = Create(OLESTR("A"));
  const DWORD ab = Create(OLESTR("A.B"));
  ASSERT_NE(ab, kNoTagHandle);
  EXPECT_EQ(space_.resolve(ab)->parent, space_.resolve(a));
  EXPECT_EQ(space_.root().children().size(), 1u);
  EXPECT_EQ(Find(OLESTR("a.b")), space_.resolve(ab));
}

TEST_P(AddressSpaceTest, ATagCannotTakeTheNameOfATopLevelBranch) {
  ASSERT_NE(Create(OLESTR("A.B")), kNoTagHandle);
  EXPECT_EQ(Create(OLESTR("A")), kNoTagHandle);
  EXPECT_EQ(Create(OLESTR("a")), kNoTagHandle);
  EXPECT_EQ(space_.tagCount(), 1u);
}

TEST_P(AddressSpaceTest, RefusesDuplicatesWhateverTheirLetterCase) {
  const DWORD first = Create(OLESTR("Area1.Pump3.Speed"));
  EXPECT_EQ(Create(OLESTR("Area1.Pump3.Speed")), kNoTagHandle);
  EXPECT_EQ(Create(OLESTR("AREA1.PUMP3.SPEED")), kNoTagHandle);
  EXPECT_EQ(Create(OLESTR("area1.Pump3.speed")), kNoTagHandle);
  EXPECT_EQ(space_.tagCount(), 1u);
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Speed")), space_.resolve(first));
  // Branches are shared regardless of case.
  ASSERT_NE(Create(OLESTR("AREA1.pump3.Flow")), kNoTagHandle);
  EXPECT_EQ(space_.root().children().size(), 1u);
  EXPECT_EQ(space_.root().children()[0]->children().size(), 1u);
}

TEST_P(AddressSpaceTest, RemovingTheOnlyTagPrunesItsBranches) {
  const DWORD keep = Create(OLESTR("Area2.Valve"));
  const DWORD handle = Create(OLESTR("Area1.Pump3.Speed"));
  ASSERT_TRUE(space_.removeTag(handle));
  EXPECT_EQ(Child(space_.root(), OLESTR("Area1")), nullptr);
  EXPECT_EQ(space_.resolve(handle), nullptr);
  EXPECT_NE(space_.resolve(keep), nullptr);
  EXPECT_EQ(Find(OLESTR("Area1")), nullptr);
  EXPECT_FALSE(space_.removeTag(handle));
}

TEST_P(AddressSpaceTest, RemovingOneOfTwoTagsKeepsTheBranch) {
  const DWORD speed = Create(OLESTR("Area1.Pump3.Speed"));
  const DWORD flow = Create(OLESTR("Area1.Pump3.Flow"));
  ASSERT_TRUE(space_.removeTag(speed));
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Speed")), nullptr);
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Flow")), space_.resolve(flow));
  const CProcessTag* pump = space_.resolve(flow)->parent;
  ASSERT_EQ(pump->children().size(), 1u);
}

TEST_P(AddressSpaceTest, RemovingATagDestroysTheTagsBelowIt) {
  const DWORD a = Create(OLESTR("A"));
  const DWORD ab = Create(OLESTR("A.B"));
  const DWORD abc = Create(OLESTR("A.B.C"));
  ASSERT_TRUE(space_.removeTag(a));
  EXPECT_EQ(space_.resolve(ab), nullptr);
  EXPECT_EQ(space_.resolve(abc), nullptr);
  EXPECT_FALSE(space_.removeTag(ab));
  EXPECT_TRUE(space_.root().children().empty());
  EXPECT_EQ(space_.tagCount(), 0u);
}

// The tags below a tag are those named by its name, the qualifier and more,
// at every depth: at the top level they are the tag's own children, deeper
// they sit under the branch beside the tag (tag P.Q, branch Q, P.Q.R under
// it). Each row creates the tags in order, removes one and lists the names
// that must stay; every other name is gone, free again, and no empty branch
// is left behind.
TEST_P(AddressSpaceTest, RemovingATagTakesEveryTagBelowItAtEveryDepth) {
  struct Case {
    std::vector<const WCHAR*> created;
    const WCHAR* removed;
    std::vector<const WCHAR*> kept;
  };
  const Case cases[] = {
      {{OLESTR("A"), OLESTR("A.B"), OLESTR("A.B.C")}, OLESTR("A"), {}},
      {{OLESTR("P.Q"), OLESTR("P.Q.R")}, OLESTR("P.Q"), {}},
      {{OLESTR("P.Q.R"), OLESTR("P.Q")}, OLESTR("P.Q"), {}},  // the tag made after its child
      {{OLESTR("P.Q"), OLESTR("P.Q.R"), OLESTR("P.Q.R.S"), OLESTR("P.T")}, OLESTR("P.Q"), {OLESTR("P.T")}},
      {{OLESTR("X.Y.Z"), OLESTR("X.Y.Z.W"), OLESTR("X.Y.Z.W.V"), OLESTR("X.Y.K")},
       OLESTR("X.Y.Z"),
       {OLESTR("X.Y.K")}},
      // Only the tag's own component: P.QX.S and P.R.Q.S are not below P.Q.
      {{OLESTR("P.Q"), OLESTR("P.Q.R"), OLESTR("P.QX.S"), OLESTR("P.R.Q.S")},
       OLESTR("P.Q"),
       {OLESTR("P.QX.S"), OLESTR("P.R.Q.S")}},
      // Below a tag that is itself a child of the top-level tag A.
      {{OLESTR("A"), OLESTR("A.B"), OLESTR("A.B.C")}, OLESTR("A.B"), {OLESTR("A")}},
      // A child removed leaves its parent and the siblings.
      {{OLESTR("P.Q"), OLESTR("P.Q.R"), OLESTR("P.Q.S")}, OLESTR("P.Q.R"), {OLESTR("P.Q"), OLESTR("P.Q.S")}},
      // A trailing qualifier: A..X is A., the qualifier and X.
      {{OLESTR("A."), OLESTR("A..X"), OLESTR("A.Y")}, OLESTR("A."), {OLESTR("A.Y")}},
  };
  for (const Case& c : cases) {
    const std::string row = "removing " + Ascii(c.removed);
    space_.clear();
    std::vector<std::pair<const WCHAR*, DWORD>> handles;
    DWORD removed = kNoTagHandle;
    for (const WCHAR* name : c.created) {
      const DWORD handle = Create(name);
      ASSERT_NE(handle, kNoTagHandle) << row;
      handles.emplace_back(name, handle);
      if (WString(name) == c.removed) removed = handle;
    }
    ASSERT_TRUE(space_.removeTag(removed)) << row;
    for (const auto& entry : handles) {
      const WCHAR* const name = entry.first;
      const DWORD handle = entry.second;
      const bool kept = std::find_if(c.kept.begin(), c.kept.end(),
                                     [&](const WCHAR* k) { return WString(k) == name; }) != c.kept.end();
      const std::string tag = row + ": " + Ascii(name);
      EXPECT_EQ(space_.resolve(handle) != nullptr, kept) << tag;
      EXPECT_EQ(Find(name) != nullptr, kept) << tag;
      if (kept) {
        EXPECT_EQ(Find(name), space_.resolve(handle)) << tag;
      }
    }
    EXPECT_EQ(space_.tagCount(), c.kept.size()) << row;
    EXPECT_EQ(EmptyBranches(space_.root()), 0) << row;
    // The names are free again, and found as new tags.
    for (const auto& [name, handle] : handles) {
      if (space_.resolve(handle) != nullptr) continue;
      const DWORD again = Create(name);
      ASSERT_NE(again, kNoTagHandle) << row << ": " << Ascii(name);
      EXPECT_EQ(Find(name), space_.resolve(again)) << row << ": " << Ascii(name);
    }
  }
}

TEST_P(AddressSpaceTest, RemovingAChildLeavesAnEmptyParentTag) {
  const DWORD a = Create(OLESTR("A"));
  const DWORD ab = Create(OLESTR("A.B"));
  ASSERT_TRUE(space_.removeTag(ab));
  ASSERT_NE(space_.resolve(a), nullptr);
  EXPECT_TRUE(space_.resolve(a)->children().empty());
  EXPECT_EQ(Find(OLESTR("A")), space_.resolve(a));
}

TEST_P(AddressSpaceTest, ARecreatedTagIsFoundAgain) {
  const DWORD first = Create(OLESTR("Area1.Pump3.Speed"));
  ASSERT_TRUE(space_.removeTag(first));
  const DWORD second = Create(OLESTR("area1.pump3.speed"));
  ASSERT_NE(second, kNoTagHandle);
  EXPECT_NE(second, first);
  EXPECT_EQ(space_.resolve(first), nullptr);
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Speed")), space_.resolve(second));
  EXPECT_EQ(Create(OLESTR("Area1.Pump3.Speed")), kNoTagHandle);
}

TEST_P(AddressSpaceTest, QualifierChangeSplitsLaterNamesDifferently) {
  const DWORD dotted = Create(OLESTR("Area1.Pump3.Speed"));
  space_.setQualifier('/');
  const DWORD slashed = Create(OLESTR("Area1/X"));
  ASSERT_NE(slashed, kNoTagHandle);
  // Area1/X went under the existing top-level branch Area1.
  EXPECT_EQ(space_.resolve(slashed)->parent, Child(space_.root(), OLESTR("Area1")));
  EXPECT_EQ(Find(OLESTR("Area1/X")), space_.resolve(slashed));
  // The old name is now one component, which the root does not hold.
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Speed")), nullptr);
  EXPECT_EQ(space_.lookup(OLESTR("Area1/Pump3"), OLESTR("Area1.Pump3.Speed")), nullptr);
  space_.setQualifier('.');
  EXPECT_EQ(Find(OLESTR("Area1.Pump3.Speed")), space_.resolve(dotted));
}

TEST_P(AddressSpaceTest, RefusesAValueThatCannotBeKept) {
  LONG borrowed = 5;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_I4 | VT_BYREF;
  byRef.plVal = &borrowed;
  EXPECT_EQ(space_.createTag(OLESTR("Area1.Pump3.Speed"), byRef, orv::kQualityGood, false), kNoTagHandle);
  EXPECT_TRUE(space_.root().children().empty());
  EXPECT_EQ(space_.tagCount(), 0u);
}

TEST_P(AddressSpaceTest, DeepTreesAreBuiltAndDestroyedWithoutRecursion) {
  WString name;
  for (int i = 0; i < 20000; ++i) name += OLESTR("n.");
  name += OLESTR("leaf");
  const DWORD handle = space_.createTag(name, Value::I4(1).get(), orv::kQualityGood, false);
  ASSERT_NE(handle, kNoTagHandle);
  EXPECT_EQ(space_.lookup(name), space_.resolve(handle));
  ASSERT_TRUE(space_.removeTag(handle));
  EXPECT_TRUE(space_.root().children().empty());
  space_.createTag(name, Value::I4(1).get(), orv::kQualityGood, false);
  space_.clear();  // destroys the deep tree in one go
  EXPECT_TRUE(space_.root().children().empty());
}

TEST(AddressSpaceTableTest, SizesFollowTheRequest) {
  AddressSpace space;
  EXPECT_EQ(space.setTableSize(5), 0u);
  EXPECT_EQ(space.setTableSize(6), 7u);
  EXPECT_EQ(space.setTableSize(8), 11u);
  EXPECT_EQ(space.setTableSize(1000), 1009u);
  // No 32-bit prime that large: the table in force stays.
  EXPECT_EQ(space.setTableSize(0xFFFFFFFF), 1009u);
  EXPECT_EQ(space.tableSize(), 1009u);
  EXPECT_EQ(space.setTableSize(0), 0u);
}

TEST(AddressSpaceTableTest, HashingSwitchedOnLaterKnowsTheExistingTags) {
  AddressSpace space;
  const DWORD speed = space.createTag(OLESTR("Area1.Pump3.Speed"), Value::R4(0).get(), 0, false);
  ASSERT_EQ(space.setTableSize(1009), 1009u);
  EXPECT_EQ(space.createTag(OLESTR("AREA1.PUMP3.SPEED"), Value::R4(0).get(), 0, false), kNoTagHandle);
  const DWORD flow = space.createTag(OLESTR("Area1.Pump3.Flow"), Value::R4(0).get(), 0, false);
  EXPECT_EQ(space.resolve(flow)->parent, space.resolve(speed)->parent);
  EXPECT_EQ(space.root().children().size(), 1u);
  // And a table replaced by another still knows them.
  ASSERT_EQ(space.setTableSize(7), 7u);
  EXPECT_EQ(space.createTag(OLESTR("area1.pump3.flow"), Value::R4(0).get(), 0, false), kNoTagHandle);
}

// Removal retires table entries rather than emptying their slots. A host
// that keeps creating and removing tags must not end with a table of retired
// slots in which every probe runs its full length and answers "unknown", so
// that every creation walks the children as if hashing were off.
TEST(AddressSpaceTableTest, CreatingAndRemovingForEverKeepsTheTableUseful) {
  auto numbered = [](const WCHAR* prefix, int n) {
    WString name = prefix;
    for (char c : std::to_string(n)) name.push_back(static_cast<WCHAR>(c));
    return name;
  };
  AddressSpace space;
  ASSERT_EQ(space.setTableSize(1009), 1009u);
  for (int i = 0; i < 100; ++i) space.createTag(numbered(OLESTR("Keep.T"), i), Value::I4(i).get(), 0, false);
  for (int round = 0; round < 100; ++round) {
    std::vector<DWORD> batch;
    const WString unit = numbered(OLESTR("Batch"), round) + OLESTR(".X");
    for (int i = 0; i < 50; ++i)
      batch.push_back(space.createTag(numbered(unit.c_str(), i), Value::I4(i).get(), 0, false));
    for (DWORD handle : batch) ASSERT_TRUE(space.removeTag(handle));
  }
  // Names that are not there are known to be absent, without a walk.
  const orv::NameHash& table = space.nameHash();
  for (int i = 0; i < 20; ++i) {
    const WString name = numbered(OLESTR("Absent"), i);
    CProcessTag* found = nullptr;
    EXPECT_EQ(table.find(&space.root(), name, orv::NameHash::keyHash(&space.root(), name), &found),
              orv::NameHash::Result::kAbsent)
        << i;
  }
  // And everything kept is still found.
  for (int i = 0; i < 100; ++i) ASSERT_NE(space.lookup(numbered(OLESTR("keep.t"), i)), nullptr) << i;
}

// The name hash must never change an answer: the same random sequence of
// creations, removals and qualifier changes gives the same handles, the same
// tree and the same lookups with hashing off and with tables of several sizes.
WString Describe(const CProcessTag& node) {
  WString text = NameOf(node);
  if (node.isTag()) text += OLESTR("#");
  text += OLESTR("{");
  for (const auto& child : node.children()) text += Describe(*child) + OLESTR(",");
  text += OLESTR("}");
  return text;
}

TEST(AddressSpaceEquivalenceTest, HashingNeverChangesAnAnswer) {
  const WCHAR* components[] = {OLESTR("A"), OLESTR("a"), OLESTR("B"), OLESTR("b"), OLESTR(""), OLESTR("C.")};
  const char qualifiers[] = {'.', '.', '.', '/'};
  std::mt19937 random(20240601);
  std::vector<WString> names;
  for (int i = 0; i < 300; ++i) {
    WString name;
    const int depth = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < depth; ++d) {
      if (d > 0) name += (random() % 5 == 0) ? OLESTR("/") : OLESTR(".");
      name += components[random() % 6];
    }
    names.push_back(name);
  }

  // The small tables run full and are refilled as removals retire their slots.
  const DWORD sizes[] = {0, 7, 11, 1009, 53, 211};
  constexpr int kSpaces = 6;
  AddressSpace spaces[kSpaces];
  for (int s = 0; s < kSpaces; ++s) spaces[s].setTableSize(sizes[s]);
  std::vector<DWORD> live;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = random() % 10;
    if (op < 6) {
      const WString& name = names[random() % names.size()];
      DWORD results[kSpaces];
      for (int s = 0; s < kSpaces; ++s)
        results[s] = spaces[s].createTag(name, Value::I4(step).get(), 0, false);
      for (int s = 1; s < kSpaces; ++s) ASSERT_EQ(results[s], results[0]) << "create at step " << step;
      if (results[0] != kNoTagHandle) live.push_back(results[0]);
    } else if (op < 9 && !live.empty()) {
      const size_t pick = random() % live.size();
      bool results[kSpaces];
      for (int s = 0; s < kSpaces; ++s) results[s] = spaces[s].removeTag(live[pick]) != nullptr;
      for (int s = 1; s < kSpaces; ++s) ASSERT_EQ(results[s], results[0]) << "remove at step " << step;
      live.erase(live.begin() + static_cast<long>(pick));
    } else {
      const char q = qualifiers[random() % 4];
      for (auto& space : spaces) space.setQualifier(q);
    }
    if (step % 100 == 0) {
      // Switching hashing on again re-enters the tree and must change nothing.
      spaces[3].setTableSize(1009);
      const WString shape = Describe(spaces[0].root());
      for (int s = 1; s < kSpaces; ++s)
        ASSERT_EQ(Describe(spaces[s].root()), shape) << "tree at step " << step;
      for (const WString& name : names) {
        const CProcessTag* expected = spaces[0].lookup(name);
        const DWORD expectedHandle = expected != nullptr ? expected->handle : 0;
        for (int s = 1; s < kSpaces; ++s) {
          const CProcessTag* found = spaces[s].lookup(name);
          ASSERT_EQ(found != nullptr, expected != nullptr) << "lookup at step " << step;
          if (found != nullptr) {
            ASSERT_EQ(found->handle, expectedHandle);
            ASSERT_EQ(found->itemId(), expected->itemId());
          }
        }
      }
    }
  }
}

// The first child in array order whose name matches ignoring case, level by
// level: what a lookup must find whatever index it uses.
const CProcessTag* WalkLookup(const CProcessTag& root, const WString& name) {
  auto walk = [](const CProcessTag& parent, orv::WStringView text) -> const CProcessTag* {
    for (const auto& child : parent.children()) {
      if (orv::EqualsIgnoringCase(NameOf(*child), text)) return child.get();
    }
    return nullptr;
  };
  const CProcessTag* node = &root;
  orv::BranchComponents path(name, '.');
  orv::WStringView component;
  while (node != nullptr && path.next(&component)) node = walk(*node, component);
  return node != nullptr ? walk(*node, name) : nullptr;
}

// Branches large enough to be indexed while hashing is off: creations,
// removals (which close the children array up), names differing only in
// letter case and tags under tags, checked against the plain walk and
// against a space with hashing on.
// Whatever the letter case of the path met and the qualifier changes, every
// tag gives back the name it was created with and is found by it under the
// qualifier it was created with.
TEST(AddressSpaceEquivalenceTest, EveryTagKeepsTheNameItWasCreatedWith) {
  const WCHAR* components[] = {OLESTR("A"), OLESTR("a"),  OLESTR("Bb"),          OLESTR("bB"),
                               OLESTR(""),  OLESTR("C."), OLESTR("Signal123456")};
  const char qualifiers[] = {'.', '.', '/'};
  std::mt19937 random(20270102);
  for (DWORD table : {0u, 1009u}) {
    AddressSpace space;
    space.setTableSize(table);
    struct Made {
      DWORD handle;
      WString name;
      char qualifier;
    };
    std::vector<Made> made;
    for (int step = 0; step < 2000; ++step) {
      const char q = qualifiers[random() % 3];
      space.setQualifier(q);
      WString name;
      const int depth = 1 + static_cast<int>(random() % 4);
      for (int d = 0; d < depth; ++d) {
        if (d > 0) name += (random() % 4 == 0) ? OLESTR("/") : OLESTR(".");
        name += components[random() % 7];
      }
      const DWORD handle = space.createTag(name, Value::I4(step).get(), 0, false);
      if (handle != kNoTagHandle) made.push_back({handle, name, q});
      if (random() % 8 == 0 && !made.empty()) {
        const size_t pick = random() % made.size();
        space.removeTag(made[pick].handle);
      }
    }
    size_t live = 0;
    for (const Made& m : made) {
      const CProcessTag* tag = space.resolve(m.handle);
      if (tag == nullptr) continue;  // removed, itself or as a tag below another
      ++live;
      ASSERT_EQ(tag->itemId(), m.name);
      space.setQualifier(m.qualifier);
      ASSERT_EQ(space.lookup(m.name), tag) << Ascii(m.name.c_str());
    }
    EXPECT_GT(live, 100u);
  }
}

TEST(AddressSpaceEquivalenceTest, LargeBranchesAnswerAsTheWalkDoes) {
  std::vector<WString> names;
  for (int k = 0; k < 80; ++k) {
    WString leaf(OLESTR("Big.Tag"));
    for (char c : std::to_string(k)) leaf.push_back(static_cast<WCHAR>(c));
    names.push_back(leaf);
    WString lower(OLESTR("big.tag"));
    for (char c : std::to_string(k)) lower.push_back(static_cast<WCHAR>(c));
    names.push_back(lower);
    names.push_back(leaf + OLESTR(".Below"));
  }
  std::mt19937 random(777);
  AddressSpace off, on;
  on.setTableSize(1009);
  std::vector<DWORD> live;
  for (int step = 0; step < 4000; ++step) {
    if (random() % 3 != 0 || live.empty()) {
      const WString& name = names[random() % names.size()];
      const DWORD made = off.createTag(name, Value::I4(step).get(), 0, false);
      ASSERT_EQ(on.createTag(name, Value::I4(step).get(), 0, false), made) << "create at step " << step;
      if (made != kNoTagHandle) live.push_back(made);
    } else {
      const size_t pick = random() % live.size();
      const bool removed = off.removeTag(live[pick]) != nullptr;
      ASSERT_EQ(on.removeTag(live[pick]) != nullptr, removed) << "remove at step " << step;
      live.erase(live.begin() + static_cast<long>(pick));
    }
    if (step % 50 != 0) continue;
    // Hashing switched on for a while: the branch indexes built so far are
    // kept up to date through creations and removals, and answer once it is
    // off again.
    if (step % 1000 == 500) off.setTableSize(1009);
    if (step % 1000 == 0) off.setTableSize(0);
    for (const WString& name : names) {
      const CProcessTag* expected = WalkLookup(off.root(), name);
      ASSERT_EQ(off.lookup(name), expected) << "lookup at step " << step;
      const CProcessTag* hashed = on.lookup(name);
      ASSERT_EQ(hashed != nullptr, expected != nullptr) << "hashed lookup at step " << step;
      if (hashed != nullptr) {
        ASSERT_EQ(hashed->handle, expected->handle);
      }
    }
  }
}

}  // namespace
