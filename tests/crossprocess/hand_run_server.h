// The demo plant server run by hand (a console program of the test's own,
// stopped by "q" and Enter), in the threading model a test asks for, and
// what the tests read from its output and that of its clients.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "crossprocess/plant_server.h"

namespace orv::xproc {

inline const WCHAR* const kRoleClientExe = OLESTR("crossprocess_client.exe");

// A threading model the server program is started in, by its option.
struct ServerModel {
  const char* name;
  const WCHAR* option;
};
inline const ServerModel kApartmentModel{"ApartmentModel", OLESTR("")};
inline const ServerModel kFreeThreadedModel{"FreeThreaded", OLESTR("-FreeThreaded")};

inline std::string ModelName(const ::testing::TestParamInfo<ServerModel>& info) {
  return info.param.name;
}

inline size_t Occurrences(const std::string& text, const char* what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

inline bool WaitFor(const std::atomic<int>& value, int wanted, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  while (value.load() != wanted) {
    if (GetTickCount64() - start >= timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// Waits up to `timeoutMs` until `child`'s output holds `what` `count` more
// times than it did at the call.
inline bool WaitForMoreLines(ChildProcess& child, const char* what, size_t count, DWORD timeoutMs) {
  const size_t seen = Occurrences(child.output(), what);
  const ULONGLONG start = GetTickCount64();
  while (Occurrences(child.output(), what) < seen + count) {
    if (GetTickCount64() - start >= timeoutMs) return false;
    Sleep(50);
  }
  return true;
}

// A server run by hand with `options`, and a connection to it once its
// class is offered.
class HandRunServerBase : public ::testing::Test {
 protected:
  void StartServer(const WString& options) {
    ASSERT_TRUE(WaitUntilNoProcessNamed(kServerExe, kServerEndMs));
    ASSERT_TRUE(server_.Start(BesideTests(kServerExe), options));
    ASSERT_TRUE(server_.WaitForOutput("serving", kProgramMs)) << server_.output();
  }
  // A server still running is stopped as a user stops it: killed, it would
  // leave its registration behind under Wine (see run-crossprocess.sh).
  void TearDown() override {
    KillProcessesNamed(kClientExe);
    KillProcessesNamed(kRoleClientExe);
    if (server_.Write("q\n") && server_.WaitForExit(kServerEndMs)) return;
    server_.Kill();
  }

  ChildProcess server_;
};

// In the demo server's own model, the apartment model.
class HandRunServer : public HandRunServerBase {
 protected:
  void SetUp() override { StartServer(kApartmentModel.option); }
};

// In each threading model.
class HandRunServerInEachModel : public HandRunServerBase, public ::testing::WithParamInterface<ServerModel> {
 protected:
  void SetUp() override { StartServer(GetParam().option); }
};

}  // namespace orv::xproc
