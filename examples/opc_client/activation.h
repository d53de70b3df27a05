// Why a server could not be connected to, for a user to act on: COM gives
// the same few codes whether the server program is missing a DLL, never
// published its class object or does not dispatch messages, so the client
// looks at the program itself (its LocalServer32 registration, its file,
// the DLLs it imports, whether it runs).
#pragma once

#include <windows.h>

#include <string>

#include "com_support.h"

namespace client {

// The server program a class is registered to (LocalServer32, without its
// arguments), or "" when it has none.
WString ServerProgramOf(const CLSID& classId);

// The first DLL the program imports that is found neither beside it, nor
// in the system folders, nor on the PATH; "" when all are there (or the
// file is not a program the client can read).
std::string MissingDllOf(const WString& program);

// What to tell the user when connecting to `classId` failed with `result`
// (S_OK: it did not answer in time): "" when the client has nothing better
// than the result's own text.
std::string ActivationAdvice(const CLSID& classId, HRESULT result);

}  // namespace client
