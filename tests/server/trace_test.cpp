// The trace channel: a line per client call with its interface, method and
// result, one per callback into the host, nothing when it is off, and the
// destination kept when a new one cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/trace.h"
#include "serving_fixture.h"

namespace orv::test {
namespace {

// Runs real client calls with the trace directed to a file, then reads the whole file back as text
// and searches it for the expected lines. The fixture adds a clean trace file to the serving
// fixture's reset, and the tests switch the channel with SetOrvaneTrace. A last test takes its
// destination from the environment instead and does its own reset, as it uses no fixture.
std::string Contents(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The library takes the name as wide characters, the C and stream calls as narrow ones; both must
// name the same file.
const WCHAR kTraceFile[] = OLESTR("orvane-trace-test.log");
const char kTraceFileName[] = "orvane-trace-test.log";

class TraceChannel : public ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    // Lines left by an earlier run could otherwise satisfy the searches.
    std::remove(kTraceFileName);
  }
  void TearDown() override {
    // Switched off before the base class releases the remaining clients, so their teardown is not
    // traced, and before the file is removed.
    SetOrvaneTrace(nullptr);
    ServingTest::TearDown();
    std::remove(kTraceFileName);
  }
};

TEST_F(TraceChannel, WritesEveryClientCallAndHostCallbackWhileOn) {
  Init(kApartmentModel, 10);
  EnableDisconnectNotification(DisconnectLog::Record);
  ASSERT_TRUE(SetOrvaneTrace(kTraceFile));
  EXPECT_TRUE(TraceOn());

  COPCServer* server = Connect();
  ASSERT_NE(server, nullptr);
  void* object = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IOPCServer, &object), S_OK);
  auto* opc = static_cast<IOPCServer*>(object);
  // This client has added no group, so the handle matches none and the call gives the failing
  // result the trace must show.
  EXPECT_EQ(opc->RemoveGroup(12345, FALSE), E_FAIL);
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(opc->GetStatus(&status), S_OK);
  // The vendor string is an allocation of its own, reached through the status block, so it is
  // freed first.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  EXPECT_EQ(server->QueryInterface(IID_IOPCSyncIO2, &object), E_NOINTERFACE);
  // Released before Disconnect, so that the fixture's reference is the last one and dropping it
  // triggers the callback with 0 remaining.
  opc->Release();
  Disconnect(server);

  // Read while the trace is still on, so the lines must already have reached the file when the
  // traced calls have returned.
  const std::string trace = Contents(kTraceFileName);
  for (const char* line : {
           "call IClassFactory::CreateInstance 0x00000000 S_OK",
           "call server::QueryInterface 0x00000000 S_OK IOPCServer {39C13A4D-011E-11D0-9675-0020AFD8ADB3}",
           "call IOPCServer::RemoveGroup 0x80004005 E_FAIL",
           "call IOPCServer::GetStatus 0x00000000 S_OK",
           "call server::QueryInterface 0x80004002 E_NOINTERFACE IOPCSyncIO2 (DA 3.0)",
           "callback host::DisconnectNotify remaining 0",
       }) {
    EXPECT_NE(trace.find(line), std::string::npos) << "missing: " << line << "\n" << trace;
  }
  EXPECT_EQ(trace.compare(0, 7, "orvane "), 0) << "every line starts with the channel's name";
}

TEST_F(TraceChannel, OffWritesNothingAndAnUnopenableFileKeepsTheDestination) {
  Init(kApartmentModel, 10);
  ASSERT_TRUE(SetOrvaneTrace(kTraceFile));
  // A directory cannot be opened as a file: the trace goes on where it was.
  EXPECT_FALSE(SetOrvaneTrace(OLESTR(".")));
  EXPECT_TRUE(TraceOn());
  COPCServer* first = Connect();
  ASSERT_NE(first, nullptr);
  Disconnect(first);
  const std::string before = Contents(kTraceFileName);
  // This client connected after the refused switch, so its line shows that the first file is still
  // being written.
  EXPECT_NE(before.find("IClassFactory::CreateInstance"), std::string::npos) << before;

  ASSERT_TRUE(SetOrvaneTrace(nullptr));
  EXPECT_FALSE(TraceOn());
  COPCServer* second = Connect();
  ASSERT_NE(second, nullptr);
  Disconnect(second);
  // Comparing the whole text catches a truncated file as well as added lines.
  EXPECT_EQ(Contents(kTraceFileName), before) << "nothing is written while off";
  EXPECT_TRUE(SetOrvaneTrace(OLESTR("")));
  EXPECT_FALSE(TraceOn());
}

// Run by its own test entry with ORVANE_TRACE set before the program starts
// (tests/CMakeLists.txt): the channel is on from load.
TEST(TraceFromEnvironment, IsOnFromLoad) {
  const char* destination = std::getenv("ORVANE_TRACE");
  if (destination == nullptr) GTEST_SKIP() << "ORVANE_TRACE is not set for this run";
  // Checked before anything here touches the library, so it reflects the state at load.
  EXPECT_TRUE(TraceOn());
  ResetServing();
  ASSERT_TRUE(SetThreadingModel(kApartmentModel));
  ASSERT_TRUE(InitOrvane(kTestClassId, 10));
  void* object = nullptr;
  ASSERT_EQ(orv::Library().classFactory->CreateInstance(nullptr, IID_IOPCCommon, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  // The server must have ended before the reset and before the file is read.
  EXPECT_TRUE(WaitUntil([] { return orv::Library().liveServerCount.load() == 0; }));
  ResetServing();
  const std::string trace = Contents(destination);
  EXPECT_NE(trace.find("call server::QueryInterface 0x00000000 S_OK IOPCCommon"), std::string::npos) << trace;
  SetOrvaneTrace(nullptr);
  std::remove(destination);
}

}  // namespace
}  // namespace orv::test
