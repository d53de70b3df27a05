// What every cross-process benchmark program shares: one program plays both
// parts. Run without arguments it measures (its own `measure`); COM starts
// it with -Embedding as the server of the client in another process (its own
// `serve`), for the class that -RegServer registers under this program's
// path. Windows only.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "orvane/orvane.h"

namespace orv::bench {

using WString = std::basic_string<WCHAR>;

// Dispatches this thread's messages for `milliseconds` (the apartment model's
// server and client calls arrive as messages).
inline void Pump(DWORD milliseconds) {
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < milliseconds) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

// The COM-started server's loop: `eachPass` (may be null), then `passMs` of
// messages, until a few seconds after the measuring client has gone.
inline void ServeWhileClientsStay(void (*eachPass)(), DWORD passMs) {
  ULONGLONG idleSince = GetTickCount64();
  for (;;) {
    if (eachPass != nullptr) eachPass();
    Pump(passMs);
    if (NumbrClientConnections() > 0) {
      idleSince = GetTickCount64();
    } else if (GetTickCount64() - idleSince > 3000) {
      break;
    }
  }
}

struct BenchProgram {
  const char* name;  // for the usage line
  CLSID crossProcessClass;
  const WCHAR* progId;
  const WCHAR* description;
  int (*serve)();    // -Embedding
  int (*measure)();  // no argument
};

inline WString ThisProgram() {
  WCHAR path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return path;
}

// The program's wmain.
inline int RunBenchProgram(const BenchProgram& program, int argc, WCHAR** argv) {
  const WString option = argc == 2 ? WString(argv[1]) : WString();
  WString lower;
  for (WCHAR c : option) lower.push_back(static_cast<WCHAR>(std::towlower(c)));
  if (lower == OLESTR("-regserver")) {
    const WString command = OLESTR("\"") + ThisProgram() + OLESTR("\"");
    return UpdateRegistryA(program.crossProcessClass, program.progId, program.description, command.c_str())
               ? 0
               : 1;
  }
  if (lower == OLESTR("-unregserver"))
    return UnregisterServerA(program.crossProcessClass, program.progId) ? 0 : 1;
  if (lower == OLESTR("-embedding")) return program.serve();
  if (argc == 1) return program.measure();
  std::fprintf(stderr, "usage: %s [-RegServer | -UnregServer | -Embedding]\n", program.name);
  return 2;
}

}  // namespace orv::bench
