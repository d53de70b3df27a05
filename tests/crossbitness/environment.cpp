// Registers both proxy/stub DLLs, each with the regsvr32 of its bitness (so
// each DllRegisterServer writes its own registry view), and the demo plant
// server of the peer build (with its -RegServer), for the whole run; removes
// all of it at the end and checks that neither view keeps anything. This
// program, its console client and the server then run at different
// bitnesses in one prefix.
#include <gtest/gtest.h>

#include "crossbitness/peer_build.h"
#include "crossprocess/plant_server.h"
#include "proxystub/proxystub_ids.h"

namespace orv::xbit {
namespace {

using xproc::BesideTests;
using xproc::kClientExe;
using xproc::KillProcessesNamed;
using xproc::kServerExe;
using xproc::RunProgram;
using xproc::RunResult;

constexpr CLSID kProxyStubClass = ORVANE_PROXYSTUB_CLSID_INITIALISER;

WString ClassKey(const GUID& id) {
  WCHAR text[40] = {};
  StringFromGUID2(id, text, 40);
  return OLESTR("CLSID\\") + WString(text);
}

RunResult Register(const WString& regsvr32, const WString& dll, bool remove) {
  return RunProgram(regsvr32, WString(remove ? OLESTR("/u /s \"") : OLESTR("/s \"")) + dll + OLESTR("\""));
}

class CrossBitnessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(PeerBuild(kServerExe).empty()) << "ORVANE_PEER_BUILD names the peer build's bin directory";
    ASSERT_NE(GetFileAttributesW(PeerBuild(kServerExe).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the peer build has no demo plant server";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                         nullptr, EOAC_NONE, nullptr);
    KillProcessesNamed(kServerExe);
    const RunResult own = Register(OwnRegsvr32(), BesideTests(OLESTR("orvane_ps.dll")), false);
    ASSERT_EQ(own.exitCode, 0u) << own.output;
    const RunResult peer = Register(PeerRegsvr32(), PeerBuild(OLESTR("orvane_ps.dll")), false);
    ASSERT_EQ(peer.exitCode, 0u) << peer.output;
    const RunResult server = RunProgram(PeerBuild(kServerExe), OLESTR("-RegServer"));
    ASSERT_EQ(server.exitCode, 0u) << server.output;
  }

  void TearDown() override {
    KillProcessesNamed(kServerExe);
    KillProcessesNamed(kClientExe);
    const RunResult server = RunProgram(PeerBuild(kServerExe), OLESTR("-UnregServer"));
    EXPECT_EQ(server.exitCode, 0u) << server.output;
    const RunResult peer = Register(PeerRegsvr32(), PeerBuild(OLESTR("orvane_ps.dll")), true);
    EXPECT_EQ(peer.exitCode, 0u) << peer.output;
    const RunResult own = Register(OwnRegsvr32(), BesideTests(OLESTR("orvane_ps.dll")), true);
    EXPECT_EQ(own.exitCode, 0u) << own.output;
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      SCOPED_TRACE(view == KEY_WOW64_32KEY ? "32-bit view" : "64-bit view");
      EXPECT_FALSE(ClassesKeyExists(ClassKey(demo::kPlantServerClassId), view));
      EXPECT_FALSE(ClassesKeyExists(ClassKey(kProxyStubClass), view));
      EXPECT_FALSE(ClassesKeyExists(OLESTR("Interface\\{39C13A4D-011E-11D0-9675-0020AFD8ADB3}"), view));
    }
    CoUninitialize();
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CrossBitnessEnvironment);

}  // namespace
}  // namespace orv::xbit
