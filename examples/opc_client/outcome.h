// How the client ends: its exit codes, and the message for a failed call.
#pragma once

#include <windows.h>

#include <string>

namespace client {

// The exit codes, as the usage text lists them.
enum ExitCode : int {
  kExitOk = 0,           // done; also after the server asked the client to disconnect
  kExitFailed = 1,       // a request failed: unknown item, bad value, access denied, ...
  kExitUsage = 2,        // unknown command or option, missing argument
  kExitUnreachable = 3,  // the server is not registered or could not be started
  kExitServerGone = 4,   // the server went away during the session
  kExitNoAnswer = 5,     // a call to the server did not answer within the timeout
};

// Whether a call failed because the server process is no longer there.
bool IsServerGone(HRESULT result);

// "0x80040154: class not registered": the code and its meaning, from the
// OPC codes the client knows and the system's message table.
std::string ResultText(HRESULT result);

// Prints "opc_client: <what>: <ResultText>" and returns the exit code that
// fits the result: kExitServerGone when the server went away, otherwise
// `otherwise`.
int Report(const std::string& what, HRESULT result, int otherwise = kExitFailed);

}  // namespace client
