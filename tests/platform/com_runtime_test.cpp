// The COM run time: apartments, task memory, class-object registration and
// GUID text. The same cases run against Windows' own COM (under Wine) and the
// Linux backend; cases only one side can run say why.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orvane/platform.h"
#include "platform/under_wine.h"

#ifndef _WIN32
#include "platform/linux/ole32/com_apartment.h"
#endif

namespace {

// Runs fn on a new thread that starts with COM uninitialised and waits for it.
template <typename Fn>
void onFreshThread(Fn fn) {
  // The thread is joined before returning, so fn may capture the caller's locals by reference and
  // the caller may read what fn wrote. An ASSERT inside fn leaves fn alone; the test that called
  // this goes on.
  std::thread thread(fn);
  thread.join();
}

// Makes the calling thread a member of an apartment for the scope.
class ComScope {
 public:
  explicit ComScope(DWORD model) : hr_(CoInitializeEx(nullptr, model)) {}
  ~ComScope() {
    // S_FALSE is a success as well and needs its own CoUninitialize. After RPC_E_CHANGED_MODE
    // nothing was counted, and an extra call would undo an initialisation made by someone else.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// ---------------------------------------------------------------------------
// Fakes: a class factory that counts its references and answers CreateInstance
// with a result the test chooses, and the object it makes.

class FakeProduct final : public IUnknown {
 public:
  // The one interface on offer is IUnknown, so that a test can provoke E_NOINTERFACE by asking for
  // another one.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    // The object starts with one reference that belongs to its creator and deletes itself when the
    // count reaches zero. An instance on the stack therefore has to keep its first reference to
    // the end.
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Lives on the test's stack and does not delete itself. The test holds the first reference, so a
// count of 1 afterwards means that each reference taken by a registration or lookup was given
// back.
class FakeFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // owned by the test
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // Counted before the answer is looked at, so refused calls are included in creates.
    ++creates;
    lastOuter = outer;
    *ppv = nullptr;
    if (FAILED(answer)) return answer;
    auto* product = new FakeProduct;
    const HRESULT hr = product->QueryInterface(riid, ppv);
    // The new product has one reference and QueryInterface adds the caller's. Releasing the first
    // leaves the product to the caller or, when QueryInterface failed, destroys it.
    product->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  // The counters are atomic because several tests call the factory from many threads at once.
  // `answer` is a plain value: it is set by the test's own thread before the call that reads it.
  std::atomic<ULONG> refs{1};
  std::atomic<int> creates{0};
  std::atomic<IUnknown*> lastOuter{nullptr};
  HRESULT answer = S_OK;
};

// Class identifiers no system registers (plain constants: DEFINE_GUID only
// declares on Windows).
const GUID CLSID_TestA = {0x6a3c1e01, 0x52f4, 0x4e0b, {0x9d, 0x11, 0x70, 0x2c, 0x4b, 0x8e, 0x31, 0x01}};
// The three identifiers differ in their last byte alone, so a lookup that compared less than the
// whole GUID would mix them up.
const GUID CLSID_TestB = {0x6a3c1e01, 0x52f4, 0x4e0b, {0x9d, 0x11, 0x70, 0x2c, 0x4b, 0x8e, 0x31, 0x02}};
const GUID CLSID_NeverRegistered = {
    0x6a3c1e01, 0x52f4, 0x4e0b, {0x9d, 0x11, 0x70, 0x2c, 0x4b, 0x8e, 0x31, 0xff}};

// ---------------------------------------------------------------------------
// CoInitialize(Ex) and CoUninitialize

TEST(ComInitThreaded, CountsPerThreadAndRefusesAnotherModel) {
  // The count on this thread runs 1, 2, refused, 1, refused, 0, then 1 and 2 in the other model
  // and back to 0. The refused calls add nothing and so have no CoUninitialize of their own.
  onFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE) << "still initialised once";
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
        << "fully undone: a new model may be chosen";
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(ComInitThreaded, EachThreadHasItsOwnCount) {
  // Holds a single-threaded apartment on the test's thread while the other thread picks the
  // multithreaded model, so both exist at once.
  ComScope mainThread(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(mainThread.result()));
  onFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
        << "another thread's model does not matter";
    CoUninitialize();
  });
}

TEST(ComInitThreaded, ClassCallsNeedComOnTheThreadOrAMultithreadedApartment) {
  FakeFactory factory;
  onFreshThread([&] {
    // A non-null start value shows that the failing call itself writes null to the out-pointer.
    // The same device is used in the registry tests below.
    void* object = reinterpret_cast<void*>(1);
    DWORD cookie = 77;
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestA, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_ALL, nullptr, IID_IClassFactory, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoRevokeClassObject(1), CO_E_NOTINITIALIZED);
  });
  // The registration was refused before the factory was kept, so the test's own reference is the
  // one left.
  EXPECT_EQ(factory.refs, 1u);
}

// Task memory needs no initialisation (CoTaskMemAlloc before CoInitialize is common).
TEST(ComInitThreaded, TaskMemoryWorksWithoutCom) {
  onFreshThread([] {
    IMalloc* malloc = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
    void* block = malloc->Alloc(16);
    EXPECT_NE(block, nullptr);
    malloc->Free(block);
    void* other = CoTaskMemAlloc(8);
    EXPECT_NE(other, nullptr);
    CoTaskMemFree(other);
  });
}

TEST(ComSecurity, OnceAfterCoInitializeThenTooLate) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine's CoInitializeSecurity is a stub";
  // A separate thread, so that the call is made where COM is not initialised; that error must come
  // before any question of whether security was set up already.
  onFreshThread([] {
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
              CO_E_NOTINITIALIZED);
  });
  ComScope com(COINIT_APARTMENTTHREADED);
  // Another test may have set up security already (it is once per process);
  // after this call it is set up for certain.
  const HRESULT first = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                             RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
  EXPECT_TRUE(first == S_OK || first == RPC_E_TOO_LATE) << std::hex << first;
  // Asks for another authentication level than the first call: the settings are fixed once made,
  // and a different request is refused just like a repeated one.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                 RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
}

#ifndef _WIN32
// Linux only (the recorded request is the Linux run time's): with EOAC_APPID
// the descriptor is the AppID's GUID, read as such; without the flag, or
// with no GUID, no AppID is named.
TEST(ComSecurity, AppIdInPlaceOfTheDescriptorIsTakenAsAGuid) {
  const GUID appId = {0x5E2A7C10, 0x4B3D, 0x4F61, {0x92, 0x08, 0x1C, 0x6D, 0xA4, 0x37, 0xE5, 0x0B}};
  ComScope com(COINIT_MULTITHREADED);
  // Both conditions are needed for namesAppId: the first row has flag and GUID, the second lacks
  // the GUID, the third lacks both.
  const struct {
    const char* label;
    const GUID* descriptor;
    DWORD capabilities;
    bool namesAppId;
  } cases[] = {
      {"AppID", &appId, EOAC_APPID, true},
      {"AppID found by the program's name", nullptr, EOAC_APPID, false},
      {"no descriptor", nullptr, EOAC_NONE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy, because the parameter is a pointer to non-const. The conditional in the call passes
    // null when the row has no descriptor, so the zero GUID made here is not handed over.
    GUID descriptor = c.descriptor != nullptr ? *c.descriptor : GUID{};
    const HRESULT result = CoInitializeSecurity(c.descriptor != nullptr ? &descriptor : nullptr, -1, nullptr,
                                                nullptr, RPC_C_AUTHN_LEVEL_PKT_INTEGRITY,
                                                RPC_C_IMP_LEVEL_IDENTIFY, nullptr, c.capabilities, nullptr);
    EXPECT_TRUE(result == S_OK || result == RPC_E_TOO_LATE) << std::hex << result;
    // Read back after each call, including those answered RPC_E_TOO_LATE: the request is expected
    // to be recorded even when security was already set up. Otherwise the second and third rows
    // would see the first row's values.
    const orv::com::SecurityRequest request = orv::com::lastSecurityRequest();
    EXPECT_TRUE(request.made);
    EXPECT_EQ(request.capabilities, c.capabilities);
    EXPECT_EQ(request.authenticationLevel, static_cast<DWORD>(RPC_C_AUTHN_LEVEL_PKT_INTEGRITY));
    EXPECT_EQ(request.impersonationLevel, static_cast<DWORD>(RPC_C_IMP_LEVEL_IDENTIFY));
    EXPECT_EQ(request.namesAppId, c.namesAppId);
    if (c.namesAppId) {
      EXPECT_TRUE(IsEqualGUID(request.appId, appId));
    }
  }
}
#endif

// ---------------------------------------------------------------------------
// Task memory

class TaskMemory : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use malloc_ without
  // checking it.
  void SetUp() override { ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc_), S_OK); }
  IMalloc* malloc_ = nullptr;
};

TEST_F(TaskMemory, AllocatorIsOneProcessWideHeap) {
  IMalloc* again = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &again), S_OK);
  // The same pointer for a second request is what makes it one heap: a block may be allocated
  // through one holder and freed through another.
  EXPECT_EQ(again, malloc_);
  again->Release();

  // Blocks from CoTaskMemAlloc and IMalloc::Alloc are interchangeable.
  void* a = CoTaskMemAlloc(24);
  ASSERT_NE(a, nullptr);
  // DidAlloc answers 1 for a block of this allocator, 0 for foreign memory and -1 when it cannot
  // tell. GetSize gives the size asked for, 24, and not a rounded one.
  EXPECT_EQ(malloc_->DidAlloc(a), 1);
  EXPECT_EQ(malloc_->GetSize(a), 24u);
  malloc_->Free(a);
  void* b = malloc_->Alloc(40);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(malloc_->GetSize(b), 40u);
  CoTaskMemFree(b);
}

TEST_F(TaskMemory, ZeroByteBlockIsARealBlock) {
  void* block = malloc_->Alloc(0);
  // The block has no usable bytes but is still a distinct allocation that has to be freed.
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(malloc_->GetSize(block), 0u);
  EXPECT_EQ(malloc_->DidAlloc(block), 1);
  malloc_->Free(block);
}

TEST_F(TaskMemory, ReallocKeepsContentsAndFollowsTheNullAndZeroRules) {
  auto* block = static_cast<unsigned char*>(malloc_->Realloc(nullptr, 8));  // null: a new block
  ASSERT_NE(block, nullptr);
  // Stores 1 to 8 and no zero, so that a new block of cleared memory could not pass for the copied
  // contents.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<unsigned char>(i + 1);
  auto* grown = static_cast<unsigned char*>(malloc_->Realloc(block, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(malloc_->GetSize(grown), 4096u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(grown[i], i + 1);
  // Shrinks through the other entry point. Three bytes remain, and shrunk[2], the last of them,
  // must still hold 3.
  auto* shrunk = static_cast<unsigned char*>(CoTaskMemRealloc(grown, 3));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(malloc_->GetSize(shrunk), 3u);
  EXPECT_EQ(shrunk[2], 3);
  // The null result is not an error here: the block is gone, so no Free may follow.
  EXPECT_EQ(malloc_->Realloc(shrunk, 0), nullptr) << "size 0 frees the block";
}

TEST_F(TaskMemory, NullPointersAreHarmless) {
  malloc_->Free(nullptr);
  CoTaskMemFree(nullptr);
  // Null is not a block, so there is no size to report; the largest SIZE_T keeps this answer apart
  // from the 0 of a zero-byte block.
  EXPECT_EQ(malloc_->GetSize(nullptr), static_cast<SIZE_T>(-1));
  EXPECT_EQ(malloc_->DidAlloc(nullptr), -1);
  void* block = CoTaskMemRealloc(nullptr, 5);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
}

TEST_F(TaskMemory, DidAllocRefusesMemoryThatIsNotItsOwn) {
  int onStack = 0;
  EXPECT_EQ(malloc_->DidAlloc(&onStack), 0);
}

TEST_F(TaskMemory, ImpossibleSizeFailsWithNull) {
  // Half the address range is more than can be had, while the next size lies just below the
  // maximum. There, adding bookkeeping or rounding up could wrap to a small number, and the
  // allocation would then seem to succeed.
  EXPECT_EQ(malloc_->Alloc(static_cast<SIZE_T>(-1) / 2), nullptr);
  EXPECT_EQ(CoTaskMemAlloc(static_cast<SIZE_T>(-1) - 64), nullptr);
  void* block = CoTaskMemAlloc(4);
  ASSERT_NE(block, nullptr);
  // The result is compared and not assigned to block: on failure the old block still belongs to
  // the caller, and overwriting the pointer would lose it.
  EXPECT_EQ(CoTaskMemRealloc(block, static_cast<SIZE_T>(-1) / 2), nullptr);
  EXPECT_EQ(malloc_->GetSize(block), 4u) << "a failed Realloc leaves the block as it was";
  CoTaskMemFree(block);
}

TEST_F(TaskMemory, AnswersQueryInterfaceForIMallocOnly) {
  void* itf = nullptr;
  EXPECT_EQ(malloc_->QueryInterface(IID_IMalloc, &itf), S_OK);
  // The pointer returned is the allocator itself with one more reference, which the next line
  // gives back.
  EXPECT_EQ(itf, static_cast<void*>(malloc_));
  static_cast<IUnknown*>(itf)->Release();
  EXPECT_EQ(malloc_->QueryInterface(IID_IClassFactory, &itf), E_NOINTERFACE);
  // A failed QueryInterface clears the out-pointer; Wine's task allocator leaves it as it was.
  if (!runningUnderWine()) {
    EXPECT_EQ(itf, nullptr);
  }
}

TEST(TaskMemoryContext, OnlyTheTaskContextExists) {
  // MEMCTX_TASK is 1, so the values tried are its neighbours on both sides.
  IMalloc* malloc = reinterpret_cast<IMalloc*>(1);
  EXPECT_EQ(CoGetMalloc(0, &malloc), E_INVALIDARG);
  EXPECT_EQ(CoGetMalloc(2, &malloc), E_INVALIDARG);
}

#ifndef _WIN32
// Windows dereferences a null out-pointer here; Orvane refuses it.
TEST(TaskMemoryContext, NullOutPointerIsRefused) {
  EXPECT_EQ(CoGetMalloc(MEMCTX_TASK, nullptr), E_INVALIDARG);
}
#endif

// Four threads allocate, fill, grow and free at the same time. Each fills its blocks with its own
// number, so a block handed to two threads, or contents lost while growing, shows up as a wrong
// first byte.
TEST(TaskMemoryThreaded, ConcurrentAllocationAndFree) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads run; bad is shared by
    // reference and therefore atomic.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 100 (1 + 96 + 3) and are doubled below, so that blocks of many sizes
        // are in use together.
        const SIZE_T size = static_cast<SIZE_T>(1 + (i % 97) + t);
        auto* p = static_cast<unsigned char*>(CoTaskMemAlloc(size));
        if (p == nullptr) {
          ++bad;
          continue;
        }
        std::memset(p, t, size);
        p = static_cast<unsigned char*>(CoTaskMemRealloc(p, size * 2));
        if (p == nullptr || p[0] != t) ++bad;
        CoTaskMemFree(p);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, 0);
}

// ---------------------------------------------------------------------------
// Class-object registration

class ClassRegistry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(com_.result())); }
  void TearDown() override {
    // A cookie of 0 means there is nothing left to revoke. A test that revokes by itself has to
    // set cookie_ to 0, or this second revoke fails.
    if (cookie_ != 0) {
      EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    }
    // Checked after the revoke, when the test's own reference should be all that is left. This
    // also covers the tests that expect a refusal: a refused call must not keep the factory.
    EXPECT_EQ(factory_.refs, 1u) << "every reference taken was given back";
  }
  // An ASSERT in here returns from this helper and not from the test. cookie_ is stored in the
  // fixture so that TearDown revokes even when the test stops early.
  void registerFactory(DWORD context = CLSCTX_INPROC_SERVER, DWORD flags = REGCLS_MULTIPLEUSE) {
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestA, &factory_, context, flags, &cookie_), S_OK);
    ASSERT_NE(cookie_, 0u);
  }

  // Declared first and so destroyed last, after factory_. The apartment's end would release
  // whatever is still registered, by then a destroyed factory, which is why TearDown has to revoke
  // before the members go.
  ComScope com_{COINIT_APARTMENTTHREADED};
  FakeFactory factory_;
  DWORD cookie_ = 0;
};

TEST_F(ClassRegistry, RegisteredObjectIsHeldAndFoundAndReleasedOnRevoke) {
  registerFactory();
  EXPECT_EQ(factory_.refs, 2u) << "registration holds a reference";

  IClassFactory* found = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&found)),
            S_OK);
  // No proxy or wrapper stands between: inside one apartment the caller gets the very object that
  // was registered, with a reference to release.
  EXPECT_EQ(found, static_cast<IClassFactory*>(&factory_));
  found->Release();

  ASSERT_EQ(CoRevokeClassObject(cookie_), S_OK);
  EXPECT_EQ(factory_.refs, 1u) << "revoke releases the registration's reference";
  EXPECT_EQ(CoRevokeClassObject(cookie_), E_INVALIDARG) << "a cookie is good for one revoke";
  // Tells TearDown that this registration is already gone.
  cookie_ = 0;
  void* gone = nullptr;
  EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &gone),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ClassRegistry, TwoClassesGetDistinctCookies) {
  registerFactory();
  // TearDown knows just the fixture's cookie, so this local factory has to be revoked here, before
  // it goes out of scope.
  FakeFactory other;
  DWORD otherCookie = 0;
  ASSERT_EQ(
      CoRegisterClassObject(CLSID_TestB, &other, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &otherCookie),
      S_OK);
  EXPECT_NE(otherCookie, 0u);
  EXPECT_NE(otherCookie, cookie_);
  IUnknown* found = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestB, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                             reinterpret_cast<void**>(&found)),
            S_OK);
  EXPECT_EQ(found, static_cast<IUnknown*>(&other));
  found->Release();
  EXPECT_EQ(CoRevokeClassObject(otherCookie), S_OK);
  EXPECT_EQ(other.refs, 1u);
}

TEST_F(ClassRegistry, BadArgumentsAreRefused) {
  DWORD cookie = 5;
  EXPECT_EQ(CoRegisterClassObject(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            E_INVALIDARG);
  EXPECT_EQ(CoRegisterClassObject(CLSID_TestA, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr),
            E_INVALIDARG);
  // The one call in this test that answers E_POINTER for a null out-pointer; CoGetClassObject says
  // E_INVALIDARG for the same mistake.
  EXPECT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassRegistry, UnknownCookieAndUnknownClass) {
  EXPECT_EQ(CoRevokeClassObject(0xDEADBEEF), E_INVALIDARG);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(
      CoGetClassObject(CLSID_NeverRegistered, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
      REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_NeverRegistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ClassRegistry, GetClassObjectPassesTheObjectsQueryInterfaceResultThrough) {
  registerFactory();
  // The class is registered and found, but the factory has no IMalloc. The caller must see the
  // factory's E_NOINTERFACE and not REGDB_E_CLASSNOTREG, which would mean the class was missing.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_SERVER, nullptr, IID_IMalloc, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ClassRegistry, CreateInstanceCallsTheFactoryAndPassesItsResultThrough) {
  registerFactory();
  IUnknown* product = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&product)),
            S_OK);
  ASSERT_NE(product, nullptr);
  product->Release();
  EXPECT_EQ(factory_.creates, 1);

  // The product has no IClassFactory: the factory's E_NOINTERFACE comes back unchanged.
  void* wrong = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &wrong),
            E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);

  factory_.answer = E_OUTOFMEMORY;
  EXPECT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &wrong),
            E_OUTOFMEMORY);
  // One call succeeded, one failed in the product's QueryInterface and one was refused through
  // answer. All three reached the factory.
  EXPECT_EQ(factory_.creates, 3);
}

TEST_F(ClassRegistry, CreateInstanceHandsTheOuterUnknownToTheFactory) {
  registerFactory();
  // On the stack, although FakeProduct deletes itself at zero: its first reference is not
  // released, so the count does not get there.
  FakeProduct outer;
  // The refusal lets the test see which outer object arrived without building an aggregate.
  factory_.answer = CLASS_E_NOAGGREGATION;
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestA, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory_.lastOuter.load(), &outer);
}

TEST_F(ClassRegistry, ContextMustMatchTheRegistration) {
  registerFactory(CLSCTX_INPROC_SERVER);
  void* object = nullptr;
  // Contexts are bit flags and a lookup needs one in common with the registration.
  // CLSCTX_INPROC_HANDLER shares none with CLSCTX_INPROC_SERVER, while CLSCTX_ALL contains it.
  EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_HANDLER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_ALL, nullptr, IID_IClassFactory, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
}

TEST_F(ClassRegistry, MultipleUseLocalServerIsFoundInProcess) {
  // The first lookup asks for CLSCTX_INPROC_SERVER, which was not named in the registration.
  // REGCLS_MULTIPLEUSE is what makes a local server available to its own process in that way.
  registerFactory(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
  IUnknown* product = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&product)),
            S_OK);
  product->Release();
  ASSERT_EQ(CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&product)),
            S_OK);
  product->Release();
}

#ifndef _WIN32
// Windows' answer to a second registration of one class depends on the flags
// (and on Wine is S_OK with no cookie for REGCLS_MULTIPLEUSE); Orvane refuses it.
TEST_F(ClassRegistry, SecondRegistrationOfAClassIsRefused) {
  registerFactory();
  FakeFactory other;
  // A start value other than 0 shows that the refusal clears the cookie, so a caller cannot go on
  // to revoke with a stale one.
  DWORD cookie = 9;
  EXPECT_EQ(CoRegisterClassObject(CLSID_TestA, &other, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            CO_E_OBJISREG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(other.refs, 1u) << "a refused registration keeps no reference";
}
#endif

TEST(ClassRegistryThreaded, OnlyTheRegisteringApartmentMayRevoke) {
  FakeFactory factory;
  DWORD cookie = 0;
  // Moves from 0 to 1 when the class is registered and to 2 when the other thread has tried to
  // revoke. The owner has to wait for 2: if it ended earlier, its apartment would take the
  // registration with it. cookie is a plain DWORD and is read only after step 1 is seen, which
  // puts the write before the read.
  std::atomic<int> step{0};
  // Starts as a failure, so that S_OK at the end proves the owner's revoke really ran.
  std::atomic<HRESULT> ownRevoke{E_FAIL};
  std::thread owner([&] {
    ComScope com(COINIT_APARTMENTTHREADED);
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestA, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    step = 1;
    while (step != 2) std::this_thread::yield();
    ownRevoke = CoRevokeClassObject(cookie);
  });
  while (step != 1) std::this_thread::yield();
  {
    ComScope com(COINIT_APARTMENTTHREADED);
    // An EXPECT and not an ASSERT: returning here would leave the owner waiting for step 2 and
    // destroy a thread that was not joined.
    EXPECT_EQ(CoRevokeClassObject(cookie), RPC_E_WRONG_THREAD);
  }
  step = 2;
  owner.join();
  EXPECT_EQ(ownRevoke, S_OK);
  EXPECT_EQ(factory.refs, 1u);
}

TEST(ClassRegistryThreaded, EndOfTheApartmentRevokesItsRegistrations) {
  FakeFactory factory;
  onFreshThread([&] {
    // Called directly, without ComScope, so that the test decides where the apartment ends.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestA, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    CoUninitialize();  // no revoke
  });
  // Back to 1 without a revoke: the end of the apartment released the reference held by the
  // registration. The factory is declared outside the thread so that it is still alive at that
  // moment.
  EXPECT_EQ(factory.refs, 1u);
  // Needed for the lookup: without COM on this thread the answer would be CO_E_NOTINITIALIZED and
  // would say nothing about the class.
  ComScope com(COINIT_APARTMENTTHREADED);
  void* object = nullptr;
  EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
}

// The free-threaded server: the class object registered by one thread of the
// multithreaded apartment serves clients on its other threads, including
// threads that never initialised COM (they belong to that apartment).
TEST(ClassRegistryThreaded, MultithreadedApartmentServesAllItsThreads) {
  FakeFactory factory;
  // Keeps the multithreaded apartment in being for the whole test. The threads that skip
  // CoInitializeEx depend on it.
  ComScope com(COINIT_MULTITHREADED);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestA, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  std::vector<std::thread> clients;
  std::atomic<int> made{0};
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      // Threads 0 and 2 initialise COM and 1 and 3 do not, so both kinds of client run side by
      // side.
      const bool initialise = (t % 2) == 0;
      if (initialise) {
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
      }
      for (int i = 0; i < 50; ++i) {
        IUnknown* product = nullptr;
        if (CoCreateInstance(CLSID_TestA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&product)) == S_OK) {
          ++made;
          product->Release();
        }
      }
      if (initialise) CoUninitialize();
    });
  }
  for (auto& c : clients) c.join();
  // Four threads with 50 calls each. They count successes in made and are joined first, so the
  // revoke below cannot make one of their lookups fail.
  EXPECT_EQ(made, 200);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
}

// Lookups racing a revoke either find the object or REGDB_E_CLASSNOTREG, and
// never touch it after its last reference is gone.
TEST(ClassRegistryThreaded, RevokeDuringLookupsLosesNoReference) {
  // One factory serves all the rounds and its count is checked at the end of each, so a lost or
  // extra reference shows in the round where it happened.
  FakeFactory factory;
  ComScope com(COINIT_MULTITHREADED);
  for (int round = 0; round < 20; ++round) {
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestA, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // Holds the clients back until all three exist, so that their 90 lookups overlap with the
    // revoke instead of finishing before it.
    std::atomic<bool> go{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 3; ++t) {
      clients.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 30; ++i) {
          IClassFactory* found = nullptr;
          const HRESULT hr = CoGetClassObject(CLSID_TestA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                              reinterpret_cast<void**>(&found));
          if (hr == S_OK) {
            // A lookup that succeeded owns a reference even if the class was revoked in the
            // meantime, and has to give it back.
            found->Release();
          } else if (hr != REGDB_E_CLASSNOTREG) {
            ++unexpected;
          }
        }
      });
    }
    go = true;
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    for (auto& c : clients) c.join();
    EXPECT_EQ(unexpected, 0);
    // Read after the revoke and the joins, when no thread can still hold a reference.
    EXPECT_EQ(factory.refs, 1u);
  }
}

#ifndef _WIN32
// Windows hands a client in another apartment a proxy (or, on Wine, does not
// find the class there at all); in-process Linux has no marshalling and
// hands out the object itself to any thread.
TEST(ClassRegistryThreaded, ObjectRegisteredInOneApartmentIsFoundFromAnother) {
  FakeFactory factory;
  ComScope com(COINIT_APARTMENTTHREADED);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestA, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  onFreshThread([&] {
    ComScope client(COINIT_APARTMENTTHREADED);
    IUnknown* found = nullptr;
    EXPECT_EQ(CoGetClassObject(CLSID_TestA, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown,
                               reinterpret_cast<void**>(&found)),
              S_OK);
    // The pointer is the factory's own, so calls through it run on the client's thread.
    EXPECT_EQ(found, static_cast<IUnknown*>(&factory));
    if (found) found->Release();
  });
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
}
#endif

// ---------------------------------------------------------------------------
// GUID text

const GUID kSample = {0x0123abcd, 0x45ef, 0x6789, {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}};
// The first three fields are written as numbers and the last eight bytes in storage order, with a
// hyphen after the second: ab cd, then ef 01 23 45 67 89.
constexpr const OLECHAR* kSampleText = OLESTR("{0123ABCD-45EF-6789-ABCD-EF0123456789}");

// Brings OLECHAR text to one string type on both platforms, so that EXPECT_EQ compares contents
// and not addresses. It relies on 16-bit characters and a terminating null.
std::u16string text(const OLECHAR* s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// ASCII text for failure messages.
std::string narrow(const OLECHAR* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

TEST(GuidText, StringFromGUID2WritesUpperCaseBracedText) {
  OLECHAR buffer[64];
  // 32 digits, 4 hyphens and 2 braces make 38 characters; the result counts the terminating null
  // too, hence 39.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 64), 39);
  EXPECT_EQ(text(buffer), text(kSampleText));
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39) << "exactly enough room";
  EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, 39), 39);
  EXPECT_EQ(text(buffer), text(OLESTR("{00000000-0000-0000-0000-000000000000}")));
}

TEST(GuidText, StringFromGUID2RefusesASmallBuffer) {
  OLECHAR buffer[64];
  buffer[0] = u'#';
  // Room for the 38 characters but not for the null: the answer is 0 and not a shortened text.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 0), 0);
}

TEST(GuidText, BothParsersReadTheBracedFormInEitherCase) {
  const OLECHAR* forms[] = {kSampleText, OLESTR("{0123abcd-45ef-6789-abcd-ef0123456789}")};
  for (const OLECHAR* form : forms) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(form, &clsid), S_OK);
    EXPECT_EQ(clsid, kSample);
    IID iid{};
    EXPECT_EQ(IIDFromString(form, &iid), S_OK);
    EXPECT_EQ(iid, kSample);
  }
}

TEST(GuidText, RoundTripsThroughText) {
  const GUID samples[] = {IID_IUnknown, IID_IConnectionPointContainer, CLSID_TestA, kSample};
  for (const GUID& guid : samples) {
    // Exactly the size needed, so the parser is given the writer's text with nothing after its
    // null.
    OLECHAR buffer[39];
    ASSERT_EQ(StringFromGUID2(guid, buffer, 39), 39);
    GUID back{};
    EXPECT_EQ(CLSIDFromString(buffer, &back), S_OK);
    EXPECT_EQ(back, guid);
  }
}

TEST(GuidText, NullStringIsTheNullGuid) {
  // Filled with another GUID first, so the test can tell a null GUID that was written from one
  // that was there before.
  CLSID clsid = kSample;
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NULL);
  IID iid = kSample;
  EXPECT_EQ(IIDFromString(nullptr, &iid), S_OK);
  EXPECT_EQ(iid, IID_NULL);
}

// Malformed texts: CLSIDFromString says CO_E_CLASSSTRING for all; IIDFromString
// says E_INVALIDARG when the length is wrong and CO_E_IIDSTRING otherwise.
struct BadGuidText {
  const OLECHAR* text;
  // Kept per row because only IIDFromString tells the kinds of fault apart.
  HRESULT iidResult;
};

// The rows marked CO_E_IIDSTRING are all 38 characters long, so the length passes and the fault is
// in a character. The missing separator, for example, has an extra E in its place to keep that
// length. The others have 0, 36, 37 or 39 characters.
const BadGuidText kBadGuidTexts[] = {
    {OLESTR(""), E_INVALIDARG},
    {OLESTR("{0123ABCD-45EF-6789-ABCD-EF0123456789"), E_INVALIDARG},     // no closing brace
    {OLESTR("{0123ABCD-45EF-6789-ABCD-EF0123456789}x"), E_INVALIDARG},   // trailing text
    {OLESTR("{0123ABCD-45EF-6789-ABCD-EF012345678}"), E_INVALIDARG},     // a digit short
    {OLESTR("0123ABCD-45EF-6789-ABCD-EF0123456789"), E_INVALIDARG},      // no braces
    {OLESTR("{0123ABCG-45EF-6789-ABCD-EF0123456789}"), CO_E_IIDSTRING},  // not hex
    {OLESTR("{0123ABCD_45EF-6789-ABCD-EF0123456789}"), CO_E_IIDSTRING},  // wrong separator
    {OLESTR("{0123ABCD-45EF-6789-ABCDEEF0123456789}"), CO_E_IIDSTRING},  // separator missing
    {OLESTR("(0123ABCD-45EF-6789-ABCD-EF0123456789)"), CO_E_IIDSTRING},  // wrong brackets
    {OLESTR("{0123ABCD-45EF-6789-ABCD-EF01234567 9}"), CO_E_IIDSTRING},  // blank inside
};

TEST(GuidText, MalformedTextIsRefused) {
  for (const BadGuidText& bad : kBadGuidTexts) {
    // Puts the text into the failure message, since the rows share the same checks.
    SCOPED_TRACE(narrow(bad.text));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(bad.text, &clsid), CO_E_CLASSSTRING);
    IID iid{};
    EXPECT_EQ(IIDFromString(bad.text, &iid), bad.iidResult);
  }
}

#ifndef _WIN32
// Windows leaves the fields it parsed before the fault; Orvane leaves the null GUID.
TEST(GuidText, FailedParseLeavesTheNullGuid) {
  // The bad character is the last digit, so everything before it has been read when the fault is
  // found. The digits are those of kSample as well: a parser that stopped halfway, or left the
  // result alone, would not end with the null GUID.
  CLSID clsid = kSample;
  EXPECT_EQ(CLSIDFromString(OLESTR("{0123ABCD-45EF-6789-ABCD-EF012345678Z}"), &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, CLSID_NULL);
  IID iid = kSample;
  EXPECT_EQ(IIDFromString(OLESTR("{0123ABCD-45EF-6789-ABCD-EF012345678Z}"), &iid), CO_E_IIDSTRING);
  EXPECT_EQ(iid, IID_NULL);
}

// Windows dereferences a null result pointer here; Orvane refuses it.
TEST(GuidText, NullResultPointerIsRefused) {
  EXPECT_EQ(CLSIDFromString(kSampleText, nullptr), E_INVALIDARG);
  EXPECT_EQ(IIDFromString(kSampleText, nullptr), E_INVALIDARG);
  // Given a large enough count, the null buffer still yields 0, the same answer as a buffer that
  // is too small.
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}
#endif

}  // namespace
