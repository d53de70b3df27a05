// The COM object base: QueryInterface over a table, owners whose interface
// objects share their count, interface objects made once on first request.
#include "com/com_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orv::test {
namespace {

// Two interfaces an owner answers through interface objects; their IIDs are
// made up for the test.
const IID kIidFirst = {0x1a2b3c4d, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from the first only in its last byte, so a comparison that stopped short would confuse
// the two.
const IID kIidSecond = {0x1a2b3c4d, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};

struct IFirst : public IUnknown {};
struct ISecond : public IUnknown {};

// Declared ahead because the interface objects name Owner as a template argument before it is
// defined, while Owner in turn holds slots for them.
class Owner;
class FirstObject final : public OwnedInterface<Owner, IFirst> {
 public:
  explicit FirstObject(Owner& owner) : OwnedInterface(owner) {}
};
class SecondObject final : public OwnedInterface<Owner, ISecond> {
 public:
  explicit SecondObject(Owner& owner) : OwnedInterface(owner) {}
};

class Owner final : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    // The table decides what Owner answers. IUnknown gives the owner itself, while the other two
    // entries each name the slot where the interface object is kept once the first request has
    // made it.
    static const InterfaceEntry<Owner> kInterfaces[] = {
        {&IID_IUnknown, SelfAs<Owner, IUnknown>},
        {&kIidFirst, MadeOnRequest<Owner, FirstObject, &Owner::first>},
        {&kIidSecond, MadeOnRequest<Owner, SecondObject, &Owner::second>},
    };
    return QueryInterfaceFrom(*this, kInterfaces, riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return refs.add(); }
  // Only counts and never deletes, so an Owner can live on the stack and its count can fall to
  // zero while the test still uses it.
  STDMETHOD_(ULONG, Release)() override { return refs.release(); }

  RefCount refs;
  InterfaceSlot<FirstObject> first;
  InterfaceSlot<SecondObject> second;
};

TEST(ComObject, InterfaceObjectsShareTheOwnersCountAndIdentity) {
  Owner owner;
  void* first = nullptr;
  ASSERT_EQ(owner.QueryInterface(kIidFirst, &first), S_OK);
  void* again = nullptr;
  ASSERT_EQ(static_cast<IUnknown*>(first)->QueryInterface(kIidFirst, &again), S_OK);
  EXPECT_EQ(first, again) << "made once, handed out again";
  // Two requests, two references, both on the owner: the interface object has no count of its own.
  EXPECT_EQ(owner.refs.value(), 2u);

  void* identity = nullptr;
  ASSERT_EQ(static_cast<IUnknown*>(first)->QueryInterface(IID_IUnknown, &identity), S_OK);
  // COM identity: a request for IUnknown through any interface of an object must give the same
  // pointer, so the interface object passes the request on to its owner.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&owner));
  void* second = nullptr;
  ASSERT_EQ(static_cast<IUnknown*>(first)->QueryInterface(kIidSecond, &second), S_OK);
  EXPECT_EQ(owner.refs.value(), 4u);
  // The four pointers stand for four references, and each is released through the pointer that was
  // handed out; all the releases reach the owner and bring 4 down to 0.
  for (void* p : {first, again, identity, second}) static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(owner.refs.value(), 0u);
}

TEST(ComObject, UnknownInterfaceAndNullOutPointer) {
  Owner owner;
  // Starts as a non-null pointer so that the clearing can be seen.
  void* out = &owner;
  EXPECT_EQ(owner.QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr) << "the out-pointer is cleared first";
  // The interface is one the owner does support, so this refusal comes from the null out-pointer
  // alone, and it must come before the interface object is made.
  EXPECT_EQ(owner.QueryInterface(kIidFirst, nullptr), E_INVALIDARG);
  EXPECT_EQ(owner.refs.value(), 0u);
  EXPECT_EQ(owner.first.existing(), nullptr) << "a failed call makes nothing";
}

TEST(ComObjectThreaded, ConcurrentFirstRequestsGetOneObject) {
  // Only the first request on an owner can race to make the object, so each round starts with a
  // fresh owner.
  for (int round = 0; round < 50; ++round) {
    Owner owner;
    std::vector<void*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
      // Each thread writes its own element of a vector that no longer changes size, so the results
      // need no lock.
      threads.emplace_back([&owner, &got, i] { owner.QueryInterface(kIidSecond, &got[i]); });
    }
    for (std::thread& t : threads) t.join();
    for (void* p : got) EXPECT_EQ(p, got[0]);
    // Threads that lost the race must still have counted their reference: eight requests, count 8.
    EXPECT_EQ(owner.refs.value(), got.size());
  }
}

// A stand-alone object is freed by its last Release.
class Counted final : public ComObject<Counted, IFirst> {
 public:
  explicit Counted(int& destroyed) : destroyed_(destroyed) {}
  ~Counted() { ++destroyed_; }
  // The class defines no QueryInterface of its own; its base answers from this table.
  static const InterfaceEntry<Counted> kInterfaces[2];

 private:
  int& destroyed_;
};
const InterfaceEntry<Counted> Counted::kInterfaces[2] = {
    {&IID_IUnknown, SelfAs<Counted, IFirst>},
    {&kIidFirst, SelfAs<Counted, IFirst>},
};

// The count goes from 0 to 1 by AddRef and to 2 by QueryInterface, then back through 1 to 0. The
// last Release deletes the object, so neither pointer may be used after it.
TEST(ComObject, StandAloneObjectIsFreedByItsLastRelease) {
  int destroyed = 0;
  auto* object = new Counted(destroyed);
  object->AddRef();
  void* other = nullptr;
  ASSERT_EQ(object->QueryInterface(kIidFirst, &other), S_OK);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(static_cast<IUnknown*>(other)->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace orv::test
