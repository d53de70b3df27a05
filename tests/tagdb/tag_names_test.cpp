/*
 * Exercises splitting item ids at a qualifier character, joining a path to an item id, and
 * comparing names without regard to case. Splitting and joining are table-driven, with each row
 * passed in as a test parameter. A split row feeds two tests, one for the full split and one for
 * the branch walk, so both are held to the same expected components. The case comparison loops
 * over a local table instead.
 */
#include "tagdb/tag_names.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orv::WString;
using orv::WStringView;

struct SplitCase {
  const WCHAR* name;
  // Kept as a narrow char so that rows can cover values above 0x7F. Where char is signed, '\xe9'
  // is negative, and plain sign extension would not give U+00E9, which the last split row needs to
  // match.
  char qualifier;
  std::vector<WString> components;
};

class SplitItemIdTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitItemIdTest, GivesComponents) {
  const SplitCase& c = GetParam();
  const std::vector<WStringView> parts = orv::SplitItemId(c.name, orv::QualifierChar(c.qualifier));
  // Must stop the test on a mismatch, because the loop below indexes the expected components by
  // the position in parts.
  ASSERT_EQ(parts.size(), c.components.size());
  for (size_t i = 0; i < parts.size(); ++i)
    EXPECT_EQ(WString(parts[i]), c.components[i]) << "component " << i;
}

// The walk of a lookup visits exactly the components before the last one.
TEST_P(SplitItemIdTest, BranchComponentsAreAllButTheLast) {
  const SplitCase& c = GetParam();
  orv::BranchComponents path(c.name, orv::QualifierChar(c.qualifier));
  std::vector<WString> walked;
  // Each component is copied into a WString before the next call overwrites the view.
  WStringView component;
  while (path.next(&component)) walked.emplace_back(component);
  std::vector<WString> expected = c.components;
  // The empty name has no components, and pop_back on an empty vector is undefined. For "A..B" the
  // expected walk is "A" and then an empty component; for "A." nothing is left to walk.
  if (!expected.empty()) expected.pop_back();
  EXPECT_EQ(walked, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitItemIdTest,
    ::testing::Values(
        SplitCase{OLESTR("A.B"), '.', {OLESTR("A"), OLESTR("B")}},
        SplitCase{OLESTR("Area1.Pump3.Speed"), '.', {OLESTR("Area1"), OLESTR("Pump3"), OLESTR("Speed")}},
        SplitCase{OLESTR("A."), '.', {OLESTR("A")}},  // an empty remainder ends the name
        SplitCase{OLESTR(".A"), '.', {OLESTR(""), OLESTR("A")}},
        SplitCase{OLESTR("A..B"), '.', {OLESTR("A"), OLESTR(""), OLESTR("B")}},
        SplitCase{OLESTR("."), '.', {OLESTR("")}}, SplitCase{OLESTR(".."), '.', {OLESTR(""), OLESTR("")}},
        SplitCase{OLESTR(""), '.', {}}, SplitCase{OLESTR("Single"), '.', {OLESTR("Single")}},
        SplitCase{OLESTR("Area1/X"), '/', {OLESTR("Area1"), OLESTR("X")}},
        SplitCase{OLESTR("Area1.Pump3.Speed"), '/', {OLESTR("Area1.Pump3.Speed")}},
        SplitCase{OLESTR("a\u00e9b"), '\xe9', {OLESTR("a"), OLESTR("b")}}));  // Latin-1 qualifier

struct JoinCase {
  const WCHAR* path;
  const WCHAR* itemId;
  char qualifier;
  const WCHAR* full;
};

class JoinItemIdTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinItemIdTest, GivesFullId) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(orv::JoinItemId(c.path, c.itemId, orv::QualifierChar(c.qualifier)), WString(c.full));
}

// A qualifier is added only when the path is non-empty and does not already end in one. An empty
// item id still gets it, so "Area1" becomes "Area1.".
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinItemIdTest,
    ::testing::Values(JoinCase{OLESTR(""), OLESTR("Pump3.Speed"), '.', OLESTR("Pump3.Speed")},
                      JoinCase{OLESTR("Area1"), OLESTR("Pump3.Speed"), '.', OLESTR("Area1.Pump3.Speed")},
                      JoinCase{OLESTR("Area1."), OLESTR("Pump3.Speed"), '.', OLESTR("Area1.Pump3.Speed")},
                      JoinCase{OLESTR("Area1"), OLESTR(""), '.', OLESTR("Area1.")},
                      // The qualifier in force joins, so the join splits back apart.
                      JoinCase{OLESTR("Area1"), OLESTR("X"), '/', OLESTR("Area1/X")},
                      JoinCase{OLESTR("Area1/"), OLESTR("X"), '/', OLESTR("Area1/X")}));

// The unequal pairs U+00F7/U+00D7 and "@"/"`" differ by 0x20, just as "a" and "A" do, so folding
// by that offset alone would wrongly match them.
TEST(CaseFoldingTest, FoldsLettersOfSeveralScripts) {
  struct {
    const WCHAR* a;
    const WCHAR* b;
    bool equal;
  } cases[] = {
      {OLESTR("area1.pump3.speed"), OLESTR("AREA1.Pump3.SPEED"), true},
      {OLESTR("abc"), OLESTR("abd"), false},
      {OLESTR("abc"), OLESTR("abcd"), false},
      {OLESTR(""), OLESTR(""), true},
      {OLESTR("\u00e4\u00f6\u00fc\u00ff"), OLESTR("\u00c4\u00d6\u00dc\u0178"), true},  // Latin-1
      {OLESTR("\u00f7"), OLESTR("\u00d7"), false},  // division and multiplication signs are not letters
      {OLESTR("\u0142\u0107"), OLESTR("\u0141\u0106"), true},              // Latin Extended-A
      {OLESTR("\u03b1\u03c9\u03c2"), OLESTR("\u0391\u03a9\u03a3"), true},  // Greek, final sigma
      {OLESTR("\u0434\u0451"), OLESTR("\u0414\u0401"), true},              // Cyrillic
      {OLESTR("_[]"), OLESTR("_[]"), true},
      {OLESTR("@"), OLESTR("`"), false},
  };
  for (const auto& c : cases) {
    // The subtraction gives the row index only because c is a reference into the array.
    EXPECT_EQ(orv::EqualsIgnoringCase(c.a, c.b), c.equal) << "case " << (&c - cases);
  }
}

}  // namespace
