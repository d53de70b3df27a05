// Unloading the library after it delivered events. Windows runs the unload
// under the loader's lock, which an ending thread has to take, so the
// teardown must end the delivery threads without joining them. The test
// loads orvane.dll next to this program, has it deliver an event to a sink,
// lets every client object go (the delivery thread then waits for more
// work) and unloads the library, on a thread of its own so that a hang is
// seen within a bound.
//
// Windows only: Linux's dlclose holds no lock that an ending thread needs.
#include <gtest/gtest.h>

#include "orvane/opc.h"

#ifdef _WIN32

#include <atomic>

#include "support/library_unload.h"

namespace {

constexpr CLSID kUnloadClassId = {
    0x7E2A4C90, 0x51D3, 0x4B6F, {0x8C, 0x17, 0xA3, 0x5E, 0x02, 0x9B, 0x4D, 0x71}};
constexpr DWORD kFreeModel = 0;  // COINIT_MULTITHREADED

using SetThreadingModelProc = BOOL (*)(DWORD);
using InitOrvaneBProc = BOOL (*)(const CLSID*, DWORD);
using UserAEMessageProc = BOOL (*)(LPCWSTR, DWORD);

using orv::test::Export;

// Lives in this program, so it outlives the library.
class Sink final : public IOPCEventSink {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCEventSink)) {
      AddRef();
      *ppv = static_cast<IOPCEventSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(OnEvent)(OPCHANDLE, BOOL, BOOL, DWORD count, ONEVENTSTRUCT*) override {
    events += static_cast<int>(count);
    return S_OK;
  }
  std::atomic<ULONG> refs{0};
  std::atomic<int> events{0};
};

struct UnloadRun {
  Sink sink;
  bool loaded = false;
  bool delivered = false;
  bool freed = false;
};

// Connects to the library's server, subscribes the sink and has one event
// delivered to it; every object is released again before returning.
bool DeliverOneEvent(UserAEMessageProc userAEMessage, Sink& sink) {
  IClassFactory* factory = nullptr;
  if (FAILED(CoGetClassObject(kUnloadClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory))))
    return false;
  IOPCEventServer* server = nullptr;
  const HRESULT made =
      factory->CreateInstance(nullptr, IID_IOPCEventServer, reinterpret_cast<void**>(&server));
  factory->Release();
  if (FAILED(made)) return false;
  IUnknown* subscription = nullptr;
  DWORD time = 0, size = 0;
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  bool delivered = false;
  if (SUCCEEDED(server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IConnectionPointContainer, &subscription,
                                                &time, &size))) {
    container = static_cast<IConnectionPointContainer*>(static_cast<void*>(subscription));
    if (SUCCEEDED(container->FindConnectionPoint(IID_IOPCEventSink, &point)) &&
        SUCCEEDED(point->Advise(&sink, &cookie))) {
      userAEMessage(OLESTR("before unload"), 1);
      for (int waited = 0; sink.events.load() == 0 && waited < 10000; waited += 10) Sleep(10);
      delivered = sink.events.load() == 1;
      point->Unadvise(cookie);
    }
    if (point != nullptr) point->Release();
    subscription->Release();
  }
  server->Release();
  return delivered;
}

DWORD WINAPI LoadDeliverAndUnload(void* arg) {
  auto* run = static_cast<UnloadRun*>(arg);
  HMODULE library = LoadLibraryA("orvane.dll");
  if (library == nullptr) return 1;
  run->loaded = true;
  auto setThreadingModel = Export<SetThreadingModelProc>(library, "SetThreadingModel");
  auto initOrvaneB = Export<InitOrvaneBProc>(library, "InitOrvaneB");
  auto userAEMessage = Export<UserAEMessageProc>(library, "UserAEMessage");
  if (setThreadingModel == nullptr || initOrvaneB == nullptr || userAEMessage == nullptr) return 1;
  setThreadingModel(kFreeModel);
  if (initOrvaneB(&kUnloadClassId, 10)) run->delivered = DeliverOneEvent(userAEMessage, run->sink);
  run->freed = FreeLibrary(library) != FALSE;
  return 0;
}

TEST(EventUnloadTest, FreeLibraryReturnsWhileADeliveryThreadWaitsForWork) {
  UnloadRun run;
  ASSERT_NO_FATAL_FAILURE(orv::test::RunUnloadWithinBound(LoadDeliverAndUnload, &run));
  ASSERT_TRUE(run.loaded) << "orvane.dll is built next to this program";
  EXPECT_TRUE(run.delivered);
  EXPECT_TRUE(run.freed);
  EXPECT_EQ(run.sink.refs.load(), 0u) << "the library let go of the sink";
}

}  // namespace

#endif
