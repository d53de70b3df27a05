// Items learn that their tag is gone while the global lock is still held:
// the record itself is destroyed only after the lock, and an item must not
// be told about it from a thread that holds no lock.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "core/library_state.h"
#include "host/host_fixture.h"

namespace orv::test {
namespace {

class LockCheckingObserver final : public TagObserver {
 public:
  void OnTagUpdated(const CProcessTag&) noexcept override {}
  void OnTagRemoved(const CProcessTag&) noexcept override {
    ++removals;
    if (!Library().lock.heldByCurrentThread()) ++removalsWithoutLock;
  }
  int removals = 0;
  int removalsWithoutLock = 0;
};

class TagRemovalObserversTest : public HostApiTest {
 protected:
  void Follow(DWORD handle, LockCheckingObserver& observer) {
    LockGuard guard(Library().lock);
    CProcessTag* tag = Library().addressSpace.resolve(handle);
    ASSERT_NE(tag, nullptr);
    tag->observers.attach(observer);
  }
};

// At every depth: the child of a top-level tag lives under the tag, a deeper
// tag's child under the branch beside it, and both go the one way.
TEST_F(TagRemovalObserversTest, RemoveTagTellsTheItemsOfTheWholeSubtreeUnderTheLock) {
  const std::pair<const WCHAR*, const WCHAR*> cases[] = {
      {OLESTR("Pump"), OLESTR("Pump.Speed")},
      {OLESTR("Plant.Pump"), OLESTR("Plant.Pump.Speed")},
      {OLESTR("Plant.Area.Pump"), OLESTR("Plant.Area.Pump.Motor.Speed")},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    SCOPED_TRACE(::testing::Message() << "row " << row);
    const auto& [parentName, childName] = cases[row];
    const DWORD parent = CreateTagA(parentName, Value::R4(1).get(), kQualityGood, FALSE);
    const DWORD child = CreateTagA(childName, Value::R4(2).get(), kQualityGood, FALSE);
    LockCheckingObserver ofParent, ofChild;
    Follow(parent, ofParent);
    Follow(child, ofChild);
    ASSERT_TRUE(RemoveTag(parent));
    EXPECT_EQ(ofParent.removals, 1);
    EXPECT_EQ(ofChild.removals, 1) << "the child tag went with its parent";
    EXPECT_EQ(ofParent.removalsWithoutLock + ofChild.removalsWithoutLock, 0);
  }
}

TEST_F(TagRemovalObserversTest, ClearingTheAddressSpaceTellsEveryItemUnderTheLock) {
  std::vector<LockCheckingObserver> observers(3);
  const WCHAR* names[] = {OLESTR("A.B.C"), OLESTR("A.B.D"), OLESTR("E")};
  for (size_t i = 0; i < observers.size(); ++i) {
    Follow(CreateTagA(names[i], Value::I4(1).get(), kQualityGood, FALSE), observers[i]);
  }
  std::vector<NodePtr> taken;
  {
    LockGuard guard(Library().lock);
    taken = Library().addressSpace.takeAll();
  }
  taken.clear();  // destroyed after the lock, as at unload
  for (const LockCheckingObserver& o : observers) {
    EXPECT_EQ(o.removals, 1);
    EXPECT_EQ(o.removalsWithoutLock, 0);
  }
}

}  // namespace
}  // namespace orv::test
