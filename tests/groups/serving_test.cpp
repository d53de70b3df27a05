// A client served by the real tick, end to end: in the free-threaded model
// data changes arrive while the host thread never dispatches a message (the
// tick needs no window, nor a display to make one), and in either model a
// client that keeps its references past UninitOrvane is scanned no more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/data_callback_sink.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

constexpr DWORD kGroupRate = 20;

class ServedClientTest : public OpcClientTest {
 protected:
  void SetUp() override {
    OpcClientTest::SetUp();
    ResetServerRate(kGroupRate);
    tag = MakeTag(OLESTR("A"), Value::R4(1));
    items = AddGroup(OLESTR("g"), kGroupRate);
    auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    Keep(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    item = AddItem(items, OLESTR("A"), 1);
  }

  // Waits for `done`, dispatching messages as a host of the apartment model does.
  bool Serve(const std::function<bool()>& done, int timeoutMs = 10000) {
    return ServingModel() == kApartmentModel ? PumpUntil(done, timeoutMs) : WaitUntil(done, timeoutMs);
  }

  DataCallbackSink sink;  // a member, so that it outlives the group that holds it
  IOPCItemMgt* items = nullptr;
  DWORD tag = 0;
  OPCHANDLE item = 0;
};

class FreeThreadedTickTest : public ServedClientTest {
 protected:
  DWORD ServingModel() const override { return kFreeModel; }
};

// Where the environment says so, the test first checks that it runs
// without a display indeed: a hidden top-level window cannot be made.
void ExpectNoDisplayWhenAsked() {
  const char* asked = std::getenv("ORVANE_EXPECT_NO_DISPLAY");
  if (asked == nullptr || std::string(asked) != "1") return;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = OLESTR("OrvaneNoDisplayProbe");
  RegisterClassW(&windowClass);
  HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, OLESTR(""), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(window, nullptr) << "a display is there: this run proves nothing";
  if (window != nullptr) DestroyWindow(window);
  UnregisterClassW(windowClass.lpszClassName, nullptr);
}

TEST_F(FreeThreadedTickTest, DataChangesArriveWithoutTheHostDispatchingMessages) {
  ExpectNoDisplayWhenAsked();
  ASSERT_TRUE(WaitUntil([&] { return sink.count() >= 1; })) << "the first data change";
  const size_t before = sink.count();
  ASSERT_TRUE(UpdateTag(tag, Value::R4(2).arg(), 0x00C0));
  ASSERT_TRUE(WaitUntil([&] { return sink.count() > before; }));
  const CallbackRecord& change = sink.at(before);
  EXPECT_EQ(change.kind, CallbackKind::kDataChange);
  ASSERT_EQ(change.items.size(), 1u);
  EXPECT_EQ(change.items[0].value.fltVal, 2.0f);
}

// A client that keeps every reference past UninitOrvane: its objects stay
// alive and answer its calls, but neither the tick nor a refresh scans
// them again, and asynchronous requests are refused.
class AfterUninitTest : public ServedClientTest, public ::testing::WithParamInterface<DWORD> {
 protected:
  DWORD ServingModel() const override { return GetParam(); }
};

TEST_P(AfterUninitTest, AClientThatKeepsItsReferencesGetsNoFurtherDataChange) {
  ASSERT_TRUE(Serve([&] { return sink.count() >= 1; })) << "served before";
  auto* async = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
  DWORD pending = 0;
  ASSERT_EQ(async->Refresh2(OPC_DS_CACHE, 5, &pending), S_OK);  // queued, not completed yet
  EXPECT_TRUE(UninitOrvane());                                  // waits 5 s for the client, which stays
  const size_t before = sink.count();
  const uint64_t cyclesBefore = ServerObject()->workerCycles();

  ASSERT_TRUE(UpdateTag(tag, Value::R4(3).arg(), 0x00C0));
  EXPECT_TRUE(RefreshAllClients());
  EXPECT_FALSE(Serve([&] { return sink.count() > before; }, 15 * kGroupRate))
      << "no data change, no completion";
  EXPECT_EQ(sink.count(), before);
  // The refresh it was asked for is dropped, not left standing: the worker
  // still waits for each tick (about 15 cycles here), it does not spin.
  EXPECT_LT(ServerObject()->workerCycles() - cyclesBefore, 200u);

  DWORD cancel = 0;
  EXPECT_EQ(async->Refresh2(OPC_DS_CACHE, 6, &cancel), E_FAIL);
  // The client's calls still answer: the cache follows the tag.
  auto* sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
  OPCITEMSTATE* states = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(sync->Read(OPC_DS_CACHE, 1, &item, &states, &errors), S_OK);
  EXPECT_EQ(states[0].vDataValue.fltVal, 3.0f);
  VariantClear(&states[0].vDataValue);
  FreeTaskMemory(states);
  FreeTaskMemory(errors);
}

INSTANTIATE_TEST_SUITE_P(BothModels, AfterUninitTest, ::testing::Values(kApartmentModel, kFreeModel),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == kFreeModel ? std::string("FreeThreaded")
                                                           : std::string("Apartment");
                         });

}  // namespace
}  // namespace orv::test
