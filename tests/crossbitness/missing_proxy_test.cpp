// A client whose own registry view has no proxy/stub for the OPC interfaces,
// while the server's view has its own: the server starts and answers, but
// this side cannot unmarshal the interfaces. The console client names the
// cause (which DLL to register, with which regsvr32) instead of saying the
// server lacks the interface.
#include <gtest/gtest.h>

#include "crossbitness/peer_build.h"
#include "crossprocess/plant_server.h"

namespace orv::xbit {
namespace {

using xproc::BesideTests;
using xproc::kClientExe;
using xproc::kProgramMs;
using xproc::PlantServerSuite;
using xproc::RunProgram;
using xproc::RunResult;

class MissingProxy : public PlantServerSuite {
 protected:
  static WString OwnProxyStubDll() { return BesideTests(OLESTR("orvane_ps.dll")); }
  static RunResult Regsvr32(const WCHAR* options) {
    return RunProgram(OwnRegsvr32(), WString(options) + OLESTR(" \"") + OwnProxyStubDll() + OLESTR("\""));
  }
  // Whatever the test does, the own view gets its registration back.
  void TearDown() override { EXPECT_EQ(Regsvr32(OLESTR("/s")).exitCode, 0u); }
};

TEST_F(MissingProxy, TheConsoleClientNamesTheDllAndTheViewItNeeds) {
  ASSERT_EQ(Regsvr32(OLESTR("/u /s")).exitCode, 0u);
  const struct {
    const WCHAR* arguments;
    const char* interfaceName;
  } cases[] = {
      {OLESTR("Orvane.DemoPlant.1 status"), "IOPCServer"},
      {OLESTR("Orvane.DemoPlant.1 browse Boiler1"), "browsing interface"},
      {OLESTR("Orvane.DemoPlant.1 events --seconds 1"), "alarm-and-event interface"},
  };
  const std::string bitness = OwnBitness();
  for (const auto& c : cases) {
    const RunResult run = RunProgram(BesideTests(kClientExe), c.arguments, kProgramMs);
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_NE(run.output.find(c.interfaceName), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no proxy/stub"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("registered for " + bitness + " programs"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("register the " + bitness + " orvane_ps.dll"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("does not offer"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace orv::xbit
