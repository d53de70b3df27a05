// The demo plant as a Windows OPC server program: the plant of plant.cpp,
// served through orvane.dll to clients in other processes.
//
//   demo_plant_server -RegServer     registers the server (LocalServer32 = this program)
//   demo_plant_server -UnregServer   removes that registration
//   demo_plant_server -Embedding     how COM starts it for a client; it ends a few
//                                    seconds after its last client has gone
//   demo_plant_server                serves until Ctrl+C, or "q" and Enter
//
// Options may start with '-' or '/' and are matched ignoring case, as COM
// and installers write them.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <string>

#include "orvane/orvane.h"
#include "plant.h"
#include "plant_server_ids.h"

namespace {

using demo::WString;

constexpr DWORD kServerRateMs = 50;
constexpr UINT kStepPeriodMs = 500;
// COM-started: how long the server stays up with no client (also before
// the first one connects).
constexpr ULONGLONG kIdleExitMs = 3000;
// Ending: how long clients are given to release their connections after the
// shutdown request.
constexpr ULONGLONG kClientReleaseWaitMs = 3000;
constexpr int kExitUsage = 2;

enum class Mode { kServe, kEmbedding, kRegister, kUnregister, kUsage };

WString Lower(const WCHAR* text) {
  WString lower;
  for (; *text != 0; ++text) lower.push_back(static_cast<WCHAR>(std::towlower(*text)));
  return lower;
}

Mode ModeOf(int argc, WCHAR** argv) {
  if (argc == 1) return Mode::kServe;
  if (argc != 2 || (argv[1][0] != '-' && argv[1][0] != '/')) return Mode::kUsage;
  const WString option = Lower(argv[1] + 1);
  if (option == OLESTR("regserver")) return Mode::kRegister;
  if (option == OLESTR("unregserver")) return Mode::kUnregister;
  if (option == OLESTR("embedding")) return Mode::kEmbedding;
  return Mode::kUsage;
}

int Usage(const WCHAR* given) {
  std::fprintf(stderr,
               "demo_plant_server: unknown arguments%s%s\n"
               "usage: demo_plant_server [-RegServer | -UnregServer | -Embedding]\n"
               "  -RegServer    register the server (%s) with COM\n"
               "  -UnregServer  remove that registration\n"
               "  -Embedding    serve clients as COM starts the server for them\n"
               "  (none)        serve until Ctrl+C, or q and Enter\n",
               given != nullptr ? ": " : "", given != nullptr ? demo::Narrow(given).c_str() : "",
               demo::kPlantServerProgIdText);
  return kExitUsage;
}

WString ThisProgram() {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? WString() : WString(path, length);
}

int Register() {
  const WString program = ThisProgram();
  // Quoted, so that COM starts the right program from a path with spaces.
  const WString command = OLESTR("\"") + program + OLESTR("\"");
  if (program.empty() || !UpdateRegistryA(demo::kPlantServerClassId, ORVANE_DEMO_PLANT_PROGID,
                                          ORVANE_DEMO_PLANT_DESCRIPTION, command.c_str())) {
    std::fprintf(stderr,
                 "demo_plant_server: registering %s failed (writing HKEY_CLASSES_ROOT needs "
                 "administrator rights)\n",
                 demo::kPlantServerProgIdText);
    return 1;
  }
  std::printf("Registered %s: %s\n", demo::kPlantServerProgIdText, demo::Narrow(command).c_str());
  return 0;
}

bool Registered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ORVANE_DEMO_PLANT_PROGID, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Unregistering a server that is not registered is no error: there is
// nothing left to remove.
int Unregister() {
  if (!Registered()) {
    std::printf("%s is not registered; nothing to remove\n", demo::kPlantServerProgIdText);
    return 0;
  }
  if (!UnregisterServerA(demo::kPlantServerClassId, ORVANE_DEMO_PLANT_PROGID)) {
    std::fprintf(stderr, "demo_plant_server: removing the registration of %s failed or was partial\n",
                 demo::kPlantServerProgIdText);
    return 1;
  }
  std::printf("Unregistered %s\n", demo::kPlantServerProgIdText);
  return 0;
}

// --- Serving ----------------------------------------------------------------

demo::Plant* plant = nullptr;  // the served plant, touched on the main thread only
DWORD mainThread = 0;
std::atomic<ULONGLONG> lastClientGone{0};
std::atomic<int> writesRefused{0};
int step = 0;

// Client writes arrive on the main thread (the apartment model dispatches
// client calls through its message loop), as does the plant's step timer.
void CALLBACK OnClientWrite(DWORD handle) {
  if (!plant->AcceptWrite(handle)) ++writesRefused;
}

void CALLBACK OnClientDisconnect(DWORD remaining) {
  if (remaining == 0) lastClientGone = GetTickCount64();
  std::printf("client disconnected; %lu connected\n", static_cast<unsigned long>(remaining));
  std::fflush(stdout);
}

void CALLBACK OnStepTimer(HWND, UINT, UINT_PTR, DWORD) {
  plant->Step(++step);
}

BOOL WINAPI OnConsoleControl(DWORD) {
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

// Run by hand: "q" and Enter stops the server. End of input (no console, or
// input from a file) does not: the server then runs until Ctrl+C.
DWORD WINAPI WatchInput(void*) {
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (line[0] == 'q' || line[0] == 'Q') {
      PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
      break;
    }
  }
  return 0;
}

// Dispatches messages (client calls among them) until `done` or the time is up.
template <typename Done>
void PumpUntil(Done done, ULONGLONG timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  while (!done() && GetTickCount64() - start < timeoutMs) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void RunMessageLoop(bool embedding) {
  const UINT_PTR stepTimer = SetTimer(nullptr, 0, kStepPeriodMs, OnStepTimer);
  lastClientGone = GetTickCount64();
  MSG message;
  for (;;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 250, QS_ALLINPUT);
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit = true;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (quit) break;
    if (embedding && NumbrClientConnections() == 0 &&
        GetTickCount64() - lastClientGone.load() >= kIdleExitMs) {
      std::printf("no client for %llu s: ending\n", kIdleExitMs / 1000);
      break;
    }
  }
  KillTimer(nullptr, stepTimer);
}

int Serve(bool embedding) {
  mainThread = GetCurrentThreadId();
  demo::Plant served;
  plant = &served;
  if (!served.Build() || !served.ArmLevelAlarms()) {
    std::fprintf(stderr, "demo_plant_server: building the plant's address space failed\n");
    return 1;
  }
  EnableWriteNotification(OnClientWrite, TRUE);
  EnableDisconnectNotification(OnClientDisconnect);
  SetThreadingModel(COINIT_APARTMENTTHREADED);
  if (!InitOrvane(demo::kPlantServerClassId, kServerRateMs)) {
    std::fprintf(stderr, "demo_plant_server: starting the server failed\n");
    return 1;
  }
  std::printf("%s serving %d tags, %d with limit alarms%s\n", demo::kPlantServerProgIdText,
              served.stats().tags, served.stats().levelAlarms,
              embedding ? " (started by COM)" : "; Ctrl+C or q and Enter stops it");
  std::fflush(stdout);
  if (!embedding) {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    if (HANDLE input = CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr)) CloseHandle(input);
  }
  RunMessageLoop(embedding);

  // Clients are asked to let go, and given the time to do it: their
  // releases arrive through this thread's messages.
  RequestDisconnect();
  PumpUntil([] { return NumbrClientConnections() == 0; }, kClientReleaseWaitMs);
  UninitOrvane();
  std::printf("stopped after %d steps, %d client writes (%d refused)\n", step, served.stats().writesAccepted,
              writesRefused.load());
  plant = nullptr;
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  switch (ModeOf(argc, argv)) {
    case Mode::kRegister:
      return Register();
    case Mode::kUnregister:
      return Unregister();
    case Mode::kEmbedding:
      return Serve(true);
    case Mode::kServe:
      return Serve(false);
    case Mode::kUsage:
      break;
  }
  return Usage(argc > 1 ? argv[1] : nullptr);
}
