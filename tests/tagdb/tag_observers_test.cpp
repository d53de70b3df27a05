// The observer list of a tag: an update reaches exactly the observers of
// that tag, removal keeps the others, destroying the tag detaches them all.
#include "tagdb/tag_observers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tagdb/process_tag.h"

namespace orv::test {
namespace {

class RecordingObserver final : public TagObserver {
 public:
  void OnTagUpdated(const CProcessTag& tag) noexcept override { updates.push_back(&tag); }
  void OnTagRemoved(const CProcessTag& tag) noexcept override {
    ++removals;
    removedNames.push_back(tag.itemId());
  }
  std::vector<const CProcessTag*> updates;
  int removals = 0;
  std::vector<WString> removedNames;  // the tag is still whole when it says goodbye
};

TEST(TagObservers, UpdatesReachExactlyTheObserversOfTheTag) {
  RecordingObserver ofA1, ofA2, ofB;  // outlive the tags, which tell them when they go
  CProcessTag a;
  CProcessTag b;
  a.observers.attach(ofA1);
  a.observers.attach(ofA2);
  b.observers.attach(ofB);
  a.observers.notifyUpdated(a);
  EXPECT_EQ(ofA1.updates.size(), 1u);
  EXPECT_EQ(ofA2.updates.size(), 1u);
  EXPECT_TRUE(ofB.updates.empty());
  a.observers.detach(ofA1);
  b.observers.detach(ofB);
  a.observers.notifyUpdated(a);
  EXPECT_EQ(ofA1.updates.size(), 1u) << "detached";
  EXPECT_EQ(ofA2.updates.size(), 2u);
}

TEST(TagObservers, DetachFromAnyPositionKeepsTheOthers) {
  std::vector<RecordingObserver> observers(5);
  CProcessTag tag;
  for (RecordingObserver& o : observers) tag.observers.attach(o);
  // First, middle, last: each swap moves another observer's slot.
  for (size_t index : {0u, 2u, 4u}) tag.observers.detach(observers[index]);
  tag.observers.notifyUpdated(tag);
  for (size_t i = 0; i < observers.size(); ++i) {
    const bool kept = i == 1 || i == 3;
    EXPECT_EQ(observers[i].updates.size(), kept ? 1u : 0u) << "observer " << i;
  }
  EXPECT_EQ(tag.observers.size(), 2u);
  tag.observers.detach(observers[3]);
  tag.observers.detach(observers[1]);
  EXPECT_TRUE(tag.observers.empty());
}

// One observer is held inline and several in a list; going from one shape to
// the other and back must neither lose an observer nor leave a stale one.
TEST(TagObservers, GrowsToAListAndShrinksBackToOne) {
  CProcessTag tag;
  RecordingObserver first, second;
  tag.observers.attach(first);
  tag.observers.attach(second);
  tag.observers.detach(first);
  ASSERT_EQ(tag.observers.size(), 1u);
  tag.observers.notifyUpdated(tag);
  EXPECT_TRUE(first.updates.empty());
  EXPECT_EQ(second.updates.size(), 1u);
  tag.observers.attach(first);  // from one inline observer to a list again
  tag.observers.notifyUpdated(tag);
  EXPECT_EQ(first.updates.size(), 1u);
  EXPECT_EQ(second.updates.size(), 2u);
  tag.observers.detach(second);
  tag.observers.detach(first);
  EXPECT_TRUE(tag.observers.empty());
  tag.observers.notifyUpdated(tag);
  EXPECT_EQ(first.updates.size(), 1u);
}

TEST(TagObservers, DestroyingATagWithItsSubtreeTellsEveryObserver) {
  RecordingObserver ofParent, ofChild, alsoOfChild;
  {
    auto parent = std::make_unique<CProcessTag>();
    parent->name = OLESTR("A");
    auto child = std::make_unique<CProcessTag>();
    child->name = OLESTR("A.B");
    child->parent = parent.get();
    child->observers.attach(ofChild);
    child->observers.attach(alsoOfChild);
    parent->editChildren().push_back(std::move(child));
    parent->observers.attach(ofParent);
  }
  EXPECT_EQ(ofParent.removals, 1);
  EXPECT_EQ(ofChild.removals, 1);
  EXPECT_EQ(alsoOfChild.removals, 1);
  EXPECT_EQ(ofParent.removedNames, std::vector<WString>{OLESTR("A")});
  EXPECT_EQ(ofChild.removedNames, std::vector<WString>{OLESTR("A.B")});
}

}  // namespace
}  // namespace orv::test
