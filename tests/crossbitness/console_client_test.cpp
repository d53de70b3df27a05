// The console client of this build's bitness against the demo plant server
// of the other, each run a process of its own: browsing, reads through a
// group (sync I/O), a write read back, data changes (OnDataChange), the
// same as a DA 1.0 client (IDataObject streams in the 16-byte value form),
// and alarms and events, as one table. Then the checks that the run really
// crosses bitnesses: both proxy/stub DLLs sit in their own registry views,
// and the server COM starts is the peer build's.
#include <gtest/gtest.h>

#include "crossbitness/peer_build.h"
#include "crossprocess/plant_server.h"
#include "proxystub/proxystub_ids.h"

namespace orv::xbit {
namespace {

using xproc::BesideTests;
using xproc::kClientExe;
using xproc::kProgramMs;
using xproc::kServerExe;
using xproc::PlantServerSuite;
using xproc::RunProgram;
using xproc::RunResult;

RunResult Client(const WString& arguments) {
  return RunProgram(BesideTests(kClientExe), arguments, kProgramMs);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CrossBitnessClient : public PlantServerSuite {};

TEST_F(CrossBitnessClient, EveryKindOfCallCrossesBitnesses) {
  const struct {
    const char* what;
    const WCHAR* arguments;
    std::vector<const char*> printed;  // each appears in the output
    const char* repeated;              // appears at least three times (nullptr: no check)
  } cases[] = {
      {"status", OLESTR("Orvane.DemoPlant.1 status"), {"Orvane demo plant", "running"}, nullptr},
      {"browse",
       OLESTR("Orvane.DemoPlant.1 browse Boiler1.Pump1"),
       {"Boiler1.Pump1.SpeedSetpoint", "12 items"},
       nullptr},
      {"sync read through a group",
       OLESTR("Orvane.DemoPlant.1 read Plant.Status Boiler1.Pump1.Running"),
       {"BSTR", "BOOL"},
       nullptr},
      {"sync write, read back",
       OLESTR("Orvane.DemoPlant.1 write Boiler2.Valve1.Setpoint 42.25"),
       {"42.25            R4"},
       nullptr},
      {"properties",
       OLESTR("Orvane.DemoPlant.1 properties Boiler1.Pump1.Speed"),
       {"Item Canonical Data Type", "High EU"},
       nullptr},
      {"OnDataChange",
       OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --seconds 3"),
       {"Plant.Heartbeat"},
       "Plant.Heartbeat"},
      {"DA 1.0 streams",
       OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --seconds 3 --da10"),
       {"(completion of request", " I4 "},
       "Plant.Heartbeat"},
      {"alarms and events",
       OLESTR("Orvane.DemoPlant.1 events --seconds 4"),
       {"condition", "Limit Exceeded"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Client(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output.find("malformed"), std::string::npos) << run.output;
    for (const char* part : c.printed) {
      EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
    if (c.repeated != nullptr) {
      EXPECT_GE(Count(run.output, c.repeated), 3u) << run.output;
    }
  }
}

constexpr CLSID kProxyStubClass = ORVANE_PROXYSTUB_CLSID_INITIALISER;

WString Lower(WString text) {
  for (WCHAR& c : text) c = static_cast<WCHAR>(towlower(c));
  return text;
}

// Each view's class key names the DLL of its own bitness, and the OPC
// interfaces of each view name Orvane's class: neither registration
// overwrote the other.
TEST_F(CrossBitnessClient, EachProxyStubDllIsRegisteredInItsOwnView) {
  const WString classKey = OLESTR("CLSID\\" ORVANE_PROXYSTUB_CLSID_TEXT "\\InprocServer32");
  const struct {
    const char* view;
    REGSAM flag;
    WString dll;
  } views[] = {
      {OwnBitness(), OwnView(), BesideTests(OLESTR("orvane_ps.dll"))},
      {PeerBitness(), PeerView(), PeerBuild(OLESTR("orvane_ps.dll"))},
  };
  WCHAR classText[40] = {};
  StringFromGUID2(kProxyStubClass, classText, 40);
  for (const auto& v : views) {
    SCOPED_TRACE(v.view);
    EXPECT_EQ(Lower(ClassesText(classKey, v.flag)), Lower(v.dll));
    for (const WCHAR* iid : {OLESTR("{39C13A4D-011E-11D0-9675-0020AFD8ADB3}"),     // IOPCServer
                             OLESTR("{39C13A70-011E-11D0-9675-0020AFD8ADB3}"),     // IOPCDataCallback
                             OLESTR("{6516885F-5783-11D1-84A0-00608CB8A7E9}")}) {  // IOPCEventSink
      EXPECT_EQ(ClassesText(OLESTR("Interface\\") + WString(iid) + OLESTR("\\ProxyStubClsid32"), v.flag),
                WString(classText))
          << "interface " << std::string(iid, iid + 38);
    }
  }
}

// The server COM started for this suite is the peer build's program, at the
// other bitness: otherwise nothing here crossed.
TEST_F(CrossBitnessClient, TheServerRunsAtThePeerBitness) {
  const std::vector<DWORD> servers = xproc::ProcessesNamed(kServerExe);
  ASSERT_EQ(servers.size(), 1u);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, servers[0]);
  ASSERT_NE(process, nullptr);
  BOOL serverUnderWow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(process, &serverUnderWow64));
  WCHAR image[MAX_PATH + 1] = {};
  DWORD length = MAX_PATH + 1;
  QueryFullProcessImageNameW(process, 0, image, &length);
  CloseHandle(process);
  EXPECT_NE(serverUnderWow64 != FALSE, RunsUnderWow64()) << "server " << std::string(image, image + length);
}

}  // namespace
}  // namespace orv::xbit
