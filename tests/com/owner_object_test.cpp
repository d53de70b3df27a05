// The owner lifetime: the client count with its first-reference and
// last-release hooks, internal holds freeing the object at the last one,
// the scoped hold and the held list walked without the lock.
#include "com/owner_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/held_objects.h"

namespace orv::test {
namespace {

// What happened to the test owners, in order.
struct Journal {
  std::vector<std::string> events;
  int freed = 0;
  void note(const std::string& event) { events.push_back(event); }
};

// An outer object counted by the owner while clients reference the owner
// (as a group counts on its server object).
class Outer final : public IUnknown {
 public:
  explicit Outer(Journal& journal) : journal_(journal) {}
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override {
    journal_.note("outer released");
    return --refs;
  }
  ULONG refs = 0;

 private:
  Journal& journal_;
};

// The group's shape: the client references are one hold, and the owner
// holds its outer object while they exist.
class HeldByClients final : public OwnerObject<HeldByClients> {
 public:
  static HeldByClients* Make(Journal& journal, Outer& outer) { return new HeldByClients(journal, outer); }
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    static const InterfaceEntry<HeldByClients> kInterfaces[] = {
        {&IID_IUnknown, SelfAs<HeldByClients, IUnknown>},
    };
    return QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
  }

 private:
  friend class OwnerObject<HeldByClients>;
  HeldByClients(Journal& journal, Outer& outer) : journal_(journal), outer_(outer) {}
  ~HeldByClients() { journal_.note("freed"); }

  void OnFirstReference() noexcept {
    journal_.note("first reference");
    AddHold();
    outer_.AddRef();
  }
  void OnLastRelease() noexcept {
    journal_.note("last release");
    Outer& outer = outer_;
    ReleaseHold();  // may free the object
    outer.Release();
  }
  static void FreeAtLastHold(HeldByClients* object) noexcept {
    Journal& journal = object->journal_;
    delete object;
    ++journal.freed;
  }

  Journal& journal_;
  Outer& outer_;
};

// The defaults: counts only, and the last hold deletes.
class PlainOwner final : public OwnerObject<PlainOwner> {
 public:
  explicit PlainOwner(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    static const InterfaceEntry<PlainOwner> kInterfaces[] = {{&IID_IUnknown, SelfAs<PlainOwner, IUnknown>}};
    return QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
  }

 private:
  friend class OwnerObject<PlainOwner>;
  ~PlainOwner() { destroyed_.fetch_add(1); }
  std::atomic<int>& destroyed_;
};

TEST(OwnerObject, HooksRunAtEachRiseFromAndFallToNoReference) {
  Journal journal;
  Outer outer(journal);
  HeldByClients* owner = HeldByClients::Make(journal, outer);
  owner->AddHold();  // as a list holds a listed group

  EXPECT_EQ(owner->AddRef(), 1u);
  EXPECT_EQ(owner->AddRef(), 2u);
  EXPECT_EQ(outer.refs, 1u) << "one outer reference for all the client's";
  EXPECT_EQ(owner->Release(), 1u);
  EXPECT_EQ(owner->Release(), 0u);
  EXPECT_EQ(outer.refs, 0u);
  // Handed out again while the list still holds it: the hooks run again.
  EXPECT_EQ(owner->AddRef(), 1u);
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(owner->Release(), 0u);
  EXPECT_EQ(journal.freed, 0) << "the list's hold keeps it";

  const std::vector<std::string> expected = {"first reference", "last release", "outer released",
                                             "first reference", "last release", "outer released"};
  EXPECT_EQ(journal.events, expected);
  owner->ReleaseHold();
  EXPECT_EQ(journal.freed, 1);
}

TEST(OwnerObject, TheLastReleaseFreesBeforeTheOuterObjectIsLetGo) {
  Journal journal;
  Outer outer(journal);
  HeldByClients* owner = HeldByClients::Make(journal, outer);
  owner->AddRef();
  owner->Release();
  const std::vector<std::string> expected = {"first reference", "last release", "freed", "outer released"};
  EXPECT_EQ(journal.events, expected) << "the outer object outlives every call on the owner";
  EXPECT_EQ(journal.freed, 1);
}

TEST(OwnerObject, AHoldOutlivesTheClientsAndTheLastHoldFreesOnce) {
  Journal journal;
  Outer outer(journal);
  HeldByClients* owner = HeldByClients::Make(journal, outer);
  owner->AddRef();
  {
    ScopedHold<HeldByClients> hold(*owner);  // a pass at work, with the lock released
    EXPECT_EQ(owner->Release(), 0u);
    EXPECT_EQ(journal.freed, 0) << "not under the pass";
    EXPECT_EQ(hold.get(), owner);
  }
  EXPECT_EQ(journal.freed, 1);
}

TEST(OwnerObject, DefaultsCountAndDeleteAtTheLastHold) {
  std::atomic<int> destroyed{0};
  auto* owner = new PlainOwner(destroyed);
  owner->AddHold();
  void* unknown = nullptr;
  ASSERT_EQ(owner->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(owner->refCount(), 1u);
  EXPECT_EQ(owner->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 0) << "the client count alone frees nothing";
  owner->ReleaseHold();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ScopedHold, EmptyUntilTaken) {
  std::atomic<int> destroyed{0};
  auto* owner = new PlainOwner(destroyed);
  owner->AddHold();
  {
    ScopedHold<PlainOwner> hold;
    EXPECT_EQ(hold.get(), nullptr);
    hold.Take(*owner);
    owner->ReleaseHold();  // the other hold goes first, as under a lock
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

// An object that counts its holds, for the held list.
struct Counted {
  int holds = 0;
  int released = 0;
  void AddHold() noexcept { ++holds; }
  void ReleaseHold() noexcept {
    --holds;
    ++released;
  }
};

TEST(HeldObjects, HoldsEveryObjectUntilTheListGoes) {
  std::vector<Counted> objects(3);
  {
    HeldObjects<Counted> held;
    held.reserve(objects.size());
    for (Counted& object : objects) held.add(object);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held.objects()[1], &objects[1]);
    for (const Counted& object : objects) EXPECT_EQ(object.holds, 1);
  }
  for (const Counted& object : objects) EXPECT_EQ(object.holds, 0);
}

TEST(HeldObjects, AWalkLetsGoOfEachObjectAsSoonAsItsVisitReturns) {
  std::vector<Counted> objects(3);
  HeldObjects<Counted> held;
  for (Counted& object : objects) held.add(object);
  std::vector<std::vector<int>> holdsAtEachVisit;
  held.VisitEachAndRelease([&](Counted&) {
    std::vector<int> holds;
    for (const Counted& object : objects) holds.push_back(object.holds);
    holdsAtEachVisit.push_back(holds);
  });
  const std::vector<std::vector<int>> expected = {{1, 1, 1}, {0, 1, 1}, {0, 0, 1}};
  EXPECT_EQ(holdsAtEachVisit, expected);
  for (const Counted& object : objects) EXPECT_EQ(object.released, 1) << "once, not again at the end";
}

TEST(HeldObjects, AVisitThatThrowsLeavesTheRestToTheListsEnd) {
  std::vector<Counted> objects(3);
  {
    HeldObjects<Counted> held;
    for (Counted& object : objects) held.add(object);
    EXPECT_THROW(held.VisitEachAndRelease([&](Counted& object) {
      if (&object == &objects[1]) throw std::runtime_error("visit failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(objects[0].holds, 0);
    EXPECT_EQ(objects[1].holds, 1) << "its visit did not return";
    EXPECT_EQ(objects[2].holds, 1);
  }
  for (const Counted& object : objects) EXPECT_EQ(object.released, 1);
}

TEST(HeldObjects, AMovedListHoldsOnce) {
  std::vector<Counted> objects(2);
  {
    HeldObjects<Counted> moved;
    {
      HeldObjects<Counted> held;
      for (Counted& object : objects) held.add(object);
      moved = std::move(held);
    }
    for (const Counted& object : objects) EXPECT_EQ(object.holds, 1) << "the holds went with the move";
    HeldObjects<Counted> again(std::move(moved));
    EXPECT_EQ(again.size(), 2u);
  }
  for (const Counted& object : objects) EXPECT_EQ(object.released, 1);
}

TEST(OwnerObjectThreaded, HoldsAndReferencesFromManyThreadsFreeExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    auto* owner = new PlainOwner(destroyed);
    owner->AddHold();  // the creator's, let go of while the threads work
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      owner->AddHold();  // each thread's own, taken before it starts
      threads.emplace_back([owner] {
        for (int i = 0; i < kRounds; ++i) {
          ScopedHold<PlainOwner> hold(*owner);
          owner->AddRef();
          owner->Release();
        }
        owner->ReleaseHold();
      });
    }
    owner->ReleaseHold();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(destroyed.load(), 1);
  }
}

}  // namespace
}  // namespace orv::test
