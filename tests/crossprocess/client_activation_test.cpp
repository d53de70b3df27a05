// What the console client says when it cannot reach a server, for each way
// a user's host goes wrong: a host that never publishes its class object,
// one that never dispatches messages, one that cannot load a DLL, a program
// that is not there, and interfaces without a proxy/stub. Each registered
// under a class identifier of the tests' own, to client_test_host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/test_host_classes.h"

namespace orv::xproc {
namespace {

inline const WCHAR* const kNoInitHost = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C02}");
inline const WCHAR* const kNoDispatchHost = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C03}");
inline const WCHAR* const kMissingDllHost = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C04}");
inline const WCHAR* const kMissingProgram = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C05}");
inline const WCHAR* const kServingHost = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C06}");
// The same host, for the test that gets it stuck: a host that registered
// its class and is then killed stays listed as running under Wine, so no
// test connects to the class of a killed host again.
inline const WCHAR* const kStuckHost = OLESTR("{6F1C2A40-9E3B-4D7A-8C15-2B7E0D9A4C07}");

// A copy of the host whose import of orvane.dll names a DLL that is found
// nowhere (a name of the same length, so the file stays whole).
WString HostMissingADll() {
  const WString folder = BesideTests(OLESTR("client_lonely"));
  CreateDirectoryW(folder.c_str(), nullptr);
  const WString copy = folder + OLESTR("\\") + kTestHostExe;
  const HANDLE in = CreateFileW(BesideTests(kTestHostExe).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return WString();
  std::string bytes(GetFileSize(in, nullptr), '\0');
  DWORD read = 0;
  ReadFile(in, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(in);
  for (size_t at = bytes.find("orvane.dll"); at != std::string::npos; at = bytes.find("orvane.dll", at))
    bytes.replace(at, 10, "orvmis.dll");
  const HANDLE out = CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return WString();
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(out);
  return copy;
}

WString SystemProgram(const WCHAR* name) {
  WCHAR directory[MAX_PATH + 1] = {};
  GetSystemDirectoryW(directory, MAX_PATH + 1);
  return WString(directory) + OLESTR("\\") + name;
}

class ClientActivation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const WString host = BesideTests(kTestHostExe);
    RegisterTestHost(kNoInitHost, TestHostCommand(host, OLESTR("noinit"), kNoInitHost));
    RegisterTestHost(kNoDispatchHost, TestHostCommand(host, OLESTR("nodispatch"), kNoDispatchHost));
    RegisterTestHost(kMissingDllHost, TestHostCommand(HostMissingADll(), OLESTR("serve"), kMissingDllHost));
    RegisterTestHost(kMissingProgram, TestHostCommand(BesideTests(OLESTR("no_such_host.exe")),
                                                      OLESTR("serve"), kMissingProgram));
    RegisterTestHost(kServingHost, TestHostCommand(host, OLESTR("serve"), kServingHost));
    RegisterTestHost(kStuckHost, TestHostCommand(host, OLESTR("serve"), kStuckHost));
  }
  static void TearDownTestSuite() {
    for (const WCHAR* id :
         {kNoInitHost, kNoDispatchHost, kMissingDllHost, kMissingProgram, kServingHost, kStuckHost})
      UnregisterTestHost(id);
    DeleteFileW((BesideTests(OLESTR("client_lonely\\")) + kTestHostExe).c_str());
    RemoveDirectoryW(BesideTests(OLESTR("client_lonely")).c_str());
  }
  // Each host ends within a minute by itself; a test does not wait for it.
  void TearDown() override { KillProcessesNamed(kTestHostExe); }

  static RunResult Client(const WCHAR* classId, const WString& command) {
    return RunProgram(BesideTests(kClientExe), WString(classId) + OLESTR(" ") + command, 60000);
  }
};

struct Case {
  const char* name;
  const WCHAR* classId;
  const WCHAR* command;
  DWORD exitCode;
  const char* message;
};

TEST_F(ClientActivation, EachFailureSaysWhatIsWrong) {
  const Case cases[] = {
      {"a missing DLL", kMissingDllHost, OLESTR("status"), 3,
       "the server program could not start (a DLL is missing: orvmis.dll, needed by "},
      {"a missing program", kMissingProgram, OLESTR("status"), 3, "no_such_host.exe is not there"},
      // Wine answers after 30 s: the timeout is longer.
      {"no InitOrvane", kNoInitHost, OLESTR("status --timeout 45"), 3,
       "the server program started but published no class object (did it call InitOrvane?)"},
  };
  for (const Case& c : cases) {
    const RunResult run = Client(c.classId, c.command);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
    KillProcessesNamed(kTestHostExe);
  }
}

// The call that never answers ends the client when the time is up, with the
// call named and what to do.
TEST_F(ClientActivation, AServerThatDoesNotDispatchEndsTheClientAtTheTimeout) {
  const ULONGLONG start = GetTickCount64();
  const RunResult run = Client(kNoDispatchHost, OLESTR("status --timeout 3"));
  EXPECT_LT(GetTickCount64() - start, 30000u) << run.output;
  EXPECT_EQ(run.exitCode, 5u) << run.output;
  for (const char* part :
       {"connecting to the server (CoCreateInstance): no answer from the server within 3 s",
        "client_test_host.exe runs but did not answer", "did it call InitOrvane?",
        "does not dispatch messages", "--timeout"})
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;

  // A timeout shorter than Wine's 30 s wait for a class object: the host
  // that forgot InitOrvane is told at the timeout.
  const RunResult noInit = Client(kNoInitHost, OLESTR("status --timeout 2"));
  EXPECT_EQ(noInit.exitCode, 5u) << noInit.output;
  EXPECT_NE(noInit.output.find("published no class object (did it call InitOrvane?)"), std::string::npos)
      << noInit.output;
}

// A call in the middle of a session is bounded the same way.
TEST_F(ClientActivation, ACallThatNeverReturnsEndsTheClientAtTheTimeout) {
  const RunResult run = Client(kStuckHost, OLESTR("write Odd.Flag false --timeout 3"));
  EXPECT_EQ(run.exitCode, 5u) << run.output;
  EXPECT_NE(run.output.find("writing the item (IOPCSyncIO::Write): no answer from the server within 3 s"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("busy or stuck"), std::string::npos) << run.output;
}

// Without orvane_ps.dll registered, the interfaces cannot cross processes;
// the client says so (and registering it mends it).
TEST_F(ClientActivation, AnUnregisteredProxyStubIsNamed) {
  const WString proxyStub = OLESTR("\"") + BesideTests(OLESTR("orvane_ps.dll")) + OLESTR("\"");
  ASSERT_EQ(RunProgram(SystemProgram(OLESTR("regsvr32.exe")), OLESTR("/u /s ") + proxyStub).exitCode, 0u);
  const RunResult missing = Client(kServingHost, OLESTR("status"));
  const RunResult registered = RunProgram(SystemProgram(OLESTR("regsvr32.exe")), OLESTR("/s ") + proxyStub);
  ASSERT_EQ(registered.exitCode, 0u) << registered.output;
  EXPECT_EQ(missing.exitCode, 1u) << missing.output;
  EXPECT_NE(missing.output.find("the server's IOPCServer: no proxy/stub for this interface is registered: "
                                "register orvane_ps.dll"),
            std::string::npos)
      << missing.output;
  const RunResult mended = Client(kServingHost, OLESTR("status"));
  EXPECT_EQ(mended.exitCode, 0u) << mended.output;
}

}  // namespace
}  // namespace orv::xproc
