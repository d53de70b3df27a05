// Registers orvane_ps.dll (with regsvr32) and the demo plant server (with
// its -RegServer) for the whole run, as an installer does, and removes both
// at the end, checking that nothing of either is left. The run has a Wine
// prefix of its own, so no other test sees these registrations.
#include <gtest/gtest.h>

#include "crossprocess/plant_server.h"
#include "proxystub/proxystub_ids.h"

namespace orv::xproc {
namespace {

constexpr CLSID kProxyStubClass = ORVANE_PROXYSTUB_CLSID_INITIALISER;

WString SystemProgram(const WCHAR* name) {
  WCHAR directory[MAX_PATH + 1] = {};
  GetSystemDirectoryW(directory, MAX_PATH + 1);
  return WString(directory) + OLESTR("\\") + name;
}

WString ClassKey(const GUID& id) {
  WCHAR text[40] = {};
  StringFromGUID2(id, text, 40);
  return OLESTR("CLSID\\") + WString(text);
}

bool KeyExists(const WString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class CrossProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The server calls back into this process (shutdown requests) unchecked.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                         nullptr, EOAC_NONE, nullptr);
    KillProcessesNamed(kServerExe);
    const RunResult proxies =
        RunProgram(SystemProgram(OLESTR("regsvr32.exe")), OLESTR("/s \"") + ProxyStubDll() + OLESTR("\""));
    ASSERT_EQ(proxies.exitCode, 0u) << proxies.output;
    const RunResult server = RunProgram(BesideTests(kServerExe), OLESTR("-RegServer"));
    ASSERT_EQ(server.exitCode, 0u) << server.output;
  }

  void TearDown() override {
    KillProcessesNamed(kServerExe);
    KillProcessesNamed(kClientExe);
    const RunResult server = RunProgram(BesideTests(kServerExe), OLESTR("-UnregServer"));
    EXPECT_EQ(server.exitCode, 0u) << server.output;
    const RunResult proxies =
        RunProgram(SystemProgram(OLESTR("regsvr32.exe")), OLESTR("/u /s \"") + ProxyStubDll() + OLESTR("\""));
    EXPECT_EQ(proxies.exitCode, 0u) << proxies.output;
    EXPECT_FALSE(KeyExists(ORVANE_DEMO_PLANT_PROGID));
    EXPECT_FALSE(KeyExists(ClassKey(demo::kPlantServerClassId)));
    EXPECT_FALSE(KeyExists(ClassKey(kProxyStubClass)));
    EXPECT_FALSE(KeyExists(OLESTR("Interface\\{39C13A4D-011E-11D0-9675-0020AFD8ADB3}")));
    CoUninitialize();
  }

 private:
  static WString ProxyStubDll() { return BesideTests(OLESTR("orvane_ps.dll")); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CrossProcessEnvironment);

}  // namespace
}  // namespace orv::xproc
