/*
 * Tests the name table on its own, with nodes built by hand instead of a whole tag tree. Each
 * fixture test sizes the table with reset, enters nodes under the hash of their parent and name,
 * and then looks them up by the same pair. A lookup has three outcomes, and the tests mainly guard
 * the line between absent and unknown: absent is a definite answer, while unknown means the table
 * cannot tell. The small tables are overfilled or emptied on purpose to reach that line.
 */
#include "tagdb/name_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The requests 25, 49 and 121 are squares of primes, which a trial division stopping short of the
// square root would take for primes. So 121 must move on to 127. Zero reports that no 32-bit prime
// is large enough.
TEST(TableSizeTest, IsTheSmallestPrimeNotBelowTheRequest) {
  struct {
    DWORD request;
    DWORD size;
  } cases[] = {{6, 7},
               {7, 7},
               {8, 11},
               {25, 29},
               {1000, 1009},
               {1009, 1009},
               {1010, 1013},
               {2000003, 2000003},
               {2000000, 2000003},
               {49, 53},
               {121, 127},
               {0xFFFFFFFB, 0xFFFFFFFB},  // the largest 32-bit prime
               {0xFFFFFFFC, 0},
               {0xFFFFFFFF, 0}};  // no 32-bit prime is that large
  for (const auto& c : cases) EXPECT_EQ(orv::SmallestPrimeAtLeast(c.request), c.size) << c.request;
}

// A family of sibling nodes under one parent, for exercising the table alone.
class NameHashTest : public ::testing::Test {
 protected:
  // The parent owns the node and the caller gets a plain pointer, valid as long as parent_ keeps
  // the child. The parent link is set because the parent is part of the key.
  orv::CProcessTag* AddChild(const std::basic_string<WCHAR>& name) {
    auto node = std::make_unique<orv::CProcessTag>();
    node->name = name;
    node->parent = &parent_;
    parent_.editChildren().push_back(std::move(node));
    return parent_.children().back().get();
  }
  // Different numbers give names that differ in their digits, so no two keys are equal even when
  // case is ignored: 12 gives Signal12.
  static std::basic_string<WCHAR> NameOf(int i) {
    std::basic_string<WCHAR> name = OLESTR("Signal");
    for (char c : std::to_string(i)) name.push_back(static_cast<WCHAR>(c));
    return name;
  }

  orv::NameHash::Result Find(const orv::CProcessTag* parent, const std::basic_string<WCHAR>& name,
                             orv::CProcessTag** found) const {
    // The hash must come from the same parent and name that are passed beside it, as it does for
    // insert.
    return hash_.find(parent, name, orv::NameHash::keyHash(parent, name), found);
  }

  orv::CProcessTag parent_;
  // Declared after parent_ and so destroyed first: the nodes outlive the table that refers to
  // them.
  orv::NameHash hash_;
};

TEST_F(NameHashTest, FindsEntriesIgnoringCaseAndReportsAbsence) {
  ASSERT_TRUE(hash_.reset(1009));
  orv::CProcessTag* pump = AddChild(OLESTR("Pump3"));
  hash_.insert(pump, orv::NameHash::keyHash(&parent_, pump->name.text()));
  orv::CProcessTag* found = nullptr;
  EXPECT_EQ(Find(&parent_, OLESTR("PUMP3"), &found), orv::NameHash::Result::kFound);
  EXPECT_EQ(found, pump);
  EXPECT_EQ(Find(&parent_, OLESTR("Pump4"), &found), orv::NameHash::Result::kAbsent);
  // The same name under another parent is another key.
  orv::CProcessTag other;
  EXPECT_EQ(Find(&other, OLESTR("Pump3"), &found), orv::NameHash::Result::kAbsent);
}

TEST_F(NameHashTest, RetiredEntriesNeitherStopProbesNorLoseLaterEntries) {
  // 7 slots and 7 names: every probe sequence runs through retired slots.
  ASSERT_TRUE(hash_.reset(7));
  std::vector<orv::CProcessTag*> nodes;
  for (int i = 0; i < 7; ++i) {
    nodes.push_back(AddChild(NameOf(i)));
    hash_.insert(nodes.back(), orv::NameHash::keyHash(&parent_, nodes.back()->name.text()));
  }
  // Retires entries 0, 2, 4 and 6, leaving 1, 3 and 5 to be found past them.
  for (int i = 0; i < 7; i += 2) hash_.erase(nodes[i]);
  for (int i = 0; i < 7; ++i) {
    orv::CProcessTag* found = nullptr;
    const orv::NameHash::Result result = Find(&parent_, NameOf(i), &found);
    if (i % 2 == 0) {
      // Gone from the table: never reported as found.
      EXPECT_NE(result, orv::NameHash::Result::kFound) << i;
    } else if (result == orv::NameHash::Result::kFound) {
      EXPECT_EQ(found, nodes[i]) << i;
    } else {
      // A survivor may only be missing from the table if its whole probe
      // sequence was taken; it must then be reported as unknown, never absent.
      EXPECT_EQ(result, orv::NameHash::Result::kUnknown) << i;
    }
  }
}

TEST_F(NameHashTest, AFullTableAnswersUnknownNeverAbsent) {
  ASSERT_TRUE(hash_.reset(7));
  std::vector<orv::CProcessTag*> nodes;
  for (int i = 0; i < 40; ++i) {
    nodes.push_back(AddChild(NameOf(i)));
    hash_.insert(nodes.back(), orv::NameHash::keyHash(&parent_, nodes.back()->name.text()));
  }
  int inTable = 0;
  for (int i = 0; i < 40; ++i) {
    orv::CProcessTag* found = nullptr;
    const orv::NameHash::Result result = Find(&parent_, NameOf(i), &found);
    EXPECT_NE(result, orv::NameHash::Result::kAbsent) << i;
    if (result == orv::NameHash::Result::kFound) {
      EXPECT_EQ(found, nodes[i]);
      ++inTable;
    }
  }
  // With 40 names for 7 slots, at least 33 lookups must have answered unknown.
  EXPECT_LE(inTable, 7);
}

TEST_F(NameHashTest, RetiredSlotsAreReused) {
  ASSERT_TRUE(hash_.reset(7));
  std::vector<orv::CProcessTag*> nodes;
  for (int i = 0; i < 7; ++i) {
    nodes.push_back(AddChild(NameOf(i)));
    hash_.insert(nodes.back(), orv::NameHash::keyHash(&parent_, nodes.back()->name.text()));
  }
  for (orv::CProcessTag* node : nodes) hash_.erase(node);
  // Every slot is retired now; new entries take them again.
  orv::CProcessTag* fresh = AddChild(OLESTR("Fresh"));
  hash_.insert(fresh, orv::NameHash::keyHash(&parent_, fresh->name.text()));
  orv::CProcessTag* found = nullptr;
  EXPECT_EQ(Find(&parent_, OLESTR("fresh"), &found), orv::NameHash::Result::kFound);
  EXPECT_EQ(found, fresh);
}

TEST_F(NameHashTest, OffAnswersUnknown) {
  orv::CProcessTag* found = nullptr;
  EXPECT_FALSE(hash_.enabled());
  EXPECT_EQ(Find(&parent_, OLESTR("x"), &found), orv::NameHash::Result::kUnknown);
  // A size of zero is a valid request that succeeds and leaves the table without slots.
  ASSERT_TRUE(hash_.reset(0));
  EXPECT_EQ(hash_.size(), 0u);
}

}  // namespace
