// A client served by the real tick, end to end: in the free-threaded model
// data changes arrive while the host thread never dispatches a message (the
// tick needs no window, nor a display to make one).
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

}  // namespace
}  // namespace orv::test
