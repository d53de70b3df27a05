// The demo plant server program's command line: registration twice and
// removal twice do no harm, and anything it does not know gives the usage.
#include <gtest/gtest.h>

#include "crossprocess/plant_server.h"

namespace orv::xproc {
namespace {

// Runs the server program as a child process and judges it from outside: by its exit code, its
// printed output and the LocalServer32 value it leaves in the registry. ServerProgram starts it
// and waits, and LocalServerCommand reads the registry afterwards. The registration is shared by
// the whole machine or user, so the first test puts it back before it ends.
WString LocalServerCommand() {
  WCHAR text[MAX_PATH + 8] = {};
  // The size is in bytes and holds back one WCHAR. When the value is missing, the zeroed buffer
  // reads as an empty text.
  DWORD size = sizeof text - sizeof(WCHAR);
  RegGetValueW(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{a5b0009d-d5c1-46ef-8edf-8b469db53cb3}\\LocalServer32"),
               nullptr, RRF_RT_REG_SZ, nullptr, text, &size);
  return text;
}

RunResult ServerProgram(const WCHAR* arguments) {
  return RunProgram(BesideTests(kServerExe), arguments, kProgramMs);
}

TEST(ServerProgram, RegistersTwiceAndUnregistersTwiceWithoutHarm) {
  ASSERT_EQ(ServerProgram(OLESTR("-RegServer")).exitCode, 0u);
  const RunResult again = ServerProgram(OLESTR("/regserver"));
  ASSERT_EQ(again.exitCode, 0u) << again.output;
  EXPECT_EQ(LocalServerCommand(), OLESTR("\"") + BesideTests(kServerExe) + OLESTR("\""));

  ASSERT_EQ(ServerProgram(OLESTR("-UnregServer")).exitCode, 0u);
  EXPECT_EQ(LocalServerCommand(), OLESTR(""));
  const RunResult notRegistered = ServerProgram(OLESTR("-UnregServer"));
  EXPECT_EQ(notRegistered.exitCode, 0u) << notRegistered.output;
  EXPECT_NE(notRegistered.output.find("is not registered"), std::string::npos) << notRegistered.output;

  // Registered again for the other tests.
  ASSERT_EQ(ServerProgram(OLESTR("-RegServer")).exitCode, 0u);
}

TEST(ServerProgram, UnknownArgumentsGiveTheUsage) {
  for (const WCHAR* arguments :
       {OLESTR("-Frobnicate"), OLESTR("RegServer"), OLESTR("-RegServer -Embedding")}) {
    // The third case starts with a known switch, yet the whole line must be refused.
    const RunResult run = ServerProgram(arguments);
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_NE(run.output.find("usage: demo_plant_server"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(ProcessesNamed(kServerExe).empty()) << "none of them went on to serve";
}

}  // namespace
}  // namespace orv::xproc
