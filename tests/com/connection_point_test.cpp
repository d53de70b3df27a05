// The connection point every callback owner shares: one sink with cookie 1,
// references that all count on the owner, the enumerator of the one point,
// and a sink kept alive for a call in progress while another thread
// unadvises it.
#include "com/connection_point.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orv::test {
namespace {

const IID kCallbackIid = {0x5e1f0c2a, 0x1111, 0x2222, {1, 1, 2, 2, 3, 3, 4, 4}};
const IID kOtherIid = {0x5e1f0c2a, 0x1111, 0x2222, {1, 1, 2, 2, 3, 3, 4, 5}};

// The owner: counts the references its container and point pass on.
class Owner final : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  std::atomic<ULONG> refs{0};
};

// A client object that answers the callback IID (or not) and counts its own
// references; it must never be released below zero.
class Sink final : public IUnknown {
 public:
  explicit Sink(bool answers = true) : answers_(answers) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (answers_ && (IsEqualIID(riid, kCallbackIid) || IsEqualIID(riid, IID_IUnknown))) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override {
    EXPECT_GT(refs.load(), 0u) << "released more often than referenced";
    return --refs;
  }
  std::atomic<ULONG> refs{0};

 private:
  bool answers_;
};

class ConnectionPointTest : public ::testing::Test {
 protected:
  Owner owner;
  ConnectionPointContainer container{owner, kCallbackIid};
  ConnectionPoint& point = container.point();
};

TEST_F(ConnectionPointTest, OneSinkWithCookieOne) {
  Sink first, second, deaf(false);
  DWORD cookie = 0;
  EXPECT_EQ(point.Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point.Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(point.Advise(&first, nullptr), E_POINTER);
  ASSERT_EQ(point.Advise(&first, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(first.refs, 1u) << "exactly one reference on the callback interface";
  EXPECT_EQ(point.Advise(&second, &cookie), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(second.refs, 0u);
  EXPECT_EQ(point.Unadvise(2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point.Unadvise(1), S_OK);
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(point.Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point.Advise(&second, &cookie), S_OK) << "free again";
  EXPECT_EQ(point.Unadvise(1), S_OK);
}

TEST_F(ConnectionPointTest, EveryReferenceCountsOnTheOwner) {
  IConnectionPoint* found = nullptr;
  EXPECT_EQ(container.FindConnectionPoint(kOtherIid, &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(container.FindConnectionPoint(kCallbackIid, &found), S_OK);
  EXPECT_EQ(found, &point);
  IConnectionPointContainer* back = nullptr;
  ASSERT_EQ(found->GetConnectionPointContainer(&back), S_OK);
  EXPECT_EQ(back, &container);
  EXPECT_EQ(owner.refs, 2u);
  back->Release();
  found->Release();
  EXPECT_EQ(owner.refs, 0u);
  IID iid{};
  EXPECT_EQ(point.GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, kCallbackIid));
  void* other = nullptr;
  EXPECT_EQ(container.QueryInterface(kCallbackIid, &other), E_NOINTERFACE) << "not passed on to the owner";
}

TEST_F(ConnectionPointTest, EnumeratorGivesTheOnePointAndHoldsTheOwner) {
  IEnumConnectionPoints* e = nullptr;
  ASSERT_EQ(container.EnumConnectionPoints(&e), S_OK);
  EXPECT_EQ(owner.refs, 1u) << "the enumerator holds the container";
  IConnectionPoint* got[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);
  // More than one asked: the one point, and S_FALSE (fewer than asked), or
  // COM's stub would send a client in another process two points.
  ASSERT_EQ(e->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], &point);
  EXPECT_EQ(got[1], nullptr);
  got[0]->Release();
  got[0] = nullptr;
  e->Reset();
  ASSERT_EQ(e->Next(0, got, &fetched), S_OK) << "nothing asked";
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(got[0], nullptr) << "nothing written";
  ASSERT_EQ(e->Next(1, got, nullptr), S_OK) << "and the point is still there to give";
  got[0]->Release();
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Next(1, got, nullptr), S_OK);
  got[0]->Release();
  e->Reset();
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
  IEnumConnectionPoints* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK) << "a clone starts from the first point";
  got[0]->Release();
  clone->Release();
  e->Release();
  EXPECT_EQ(owner.refs, 0u);
}

TEST_F(ConnectionPointTest, ThreadedUnadviseNeverFreesASinkInUse) {
  Sink sink;
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    while (!stop) {
      ComPtr<IUnknown> held = point.AcquireSink();
      // A call through `held` would run here: the sink keeps the caller's
      // reference whatever Unadvise does meanwhile.
      if (held) {
        EXPECT_GE(sink.refs.load(), 1u);
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    DWORD cookie = 0;
    ASSERT_EQ(point.Advise(&sink, &cookie), S_OK);
    ASSERT_EQ(point.Unadvise(cookie), S_OK);
  }
  stop = true;
  caller.join();
  EXPECT_EQ(sink.refs, 0u);
}

}  // namespace
}  // namespace orv::test
