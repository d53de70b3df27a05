// `status`: the server's state, times and vendor text (IOPCServer::GetStatus).
#include <cstdio>

#include "call_timer.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

// The value comes from the server, so one outside the enumeration is answered with "unknown".
const char* StateText(OPCSERVERSTATE state) {
  switch (state) {
    case OPC_STATUS_RUNNING:
      return "running";
    case OPC_STATUS_FAILED:
      return "failed";
    case OPC_STATUS_NOCONFIG:
      return "no configuration";
    case OPC_STATUS_SUSPENDED:
      return "suspended";
    case OPC_STATUS_TEST:
      return "test";
    default:
      return "unknown";
  }
}

}  // namespace

int ShowStatus(Connection& connection) {
  ComRef<IOPCServer> server;
  // A goneResult other than S_OK selects the exit code for a lost server over the general failure.
  if (!connection.Query(IID_IOPCServer, "IOPCServer", server.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  TaskMemory<OPCSERVERSTATUS> status;
  HRESULT result = E_FAIL;
  {
    // The block limits the PendingCall to GetStatus itself; the printing below is no longer part
    // of the wait.
    PendingCall call("reading the server status (IOPCServer::GetStatus)");
    result = server->GetStatus(status.out());
  }
  // Has to come before the first use of status.get(), which points to a filled structure only
  // after success.
  if (FAILED(result)) return Report("reading the server status", result);
  std::printf("vendor       %s\n", Narrow(status.get()->szVendorInfo).c_str());
  std::printf("state        %s\n", StateText(status.get()->dwServerState));
  std::printf("started      %s UTC\n", TimeText(status.get()->ftStartTime).c_str());
  std::printf("current time %s UTC\n", TimeText(status.get()->ftCurrentTime).c_str());
  std::printf("version      %u.%u.%u\n", status.get()->wMajorVersion, status.get()->wMinorVersion,
              status.get()->wBuildNumber);
  // The vendor string is a COM allocation of its own, owned by the caller apart from the
  // structure. It is freed after its last use.
  CoTaskMemFree(status.get()->szVendorInfo);
  return kExitOk;
}

}  // namespace client
