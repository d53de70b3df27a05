// The demo plant as a Windows OPC server program: the plant of plant.cpp,
// served through orvane.dll to clients in other processes.
//
//   demo_plant_server -RegServer     registers the server (LocalServer32 = this program)
//   demo_plant_server -UnregServer   removes that registration
//   demo_plant_server -Embedding     how COM starts it for a client; it ends a few
//                                    seconds after its last client has gone
//   demo_plant_server                serves until Ctrl+C, or "q" and Enter
//
// Serving (by hand or -Embedding) takes two more options:
//   -FreeThreaded            the free-threaded model instead of the apartment one
//   -IdleShutdown <seconds>  the period of SetIdleShutdown (0: off); by default
//                            off when run by hand, kEmbeddingIdleSeconds when
//                            started by COM
//
// Options may start with '-' or '/' and are matched ignoring case, as COM
// and installers write them.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <mutex>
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
// Started by COM, the server ends when its last client has gone. Under Wine
// COM never tells a server that a client process died, and a dead client
// that held no sink the server can test (or only sinks Wine answers alike
// for the living and the dead) would keep it running for ever. So an
// -Embedding server also ends after ten minutes in which no client called
// it or answered a callback: long enough for any live client, which calls,
// or is reached by data changes, far more often; on Windows, whose COM
// releases a dead client's references itself, it never comes into play.
constexpr DWORD kEmbeddingIdleSeconds = 600;

enum class Mode { kServe, kEmbedding, kRegister, kUnregister, kUsage };

// How a serving run is set up.
struct Settings {
  Mode mode = Mode::kServe;
  bool freeThreaded = false;
  bool idleGiven = false;
  DWORD idleSeconds = 0;
};

WString Lower(const WCHAR* text) {
  WString lower;
  for (; *text != 0; ++text) lower.push_back(static_cast<WCHAR>(std::towlower(*text)));
  return lower;
}

bool IsOption(const WCHAR* arg) {
  return arg[0] == '-' || arg[0] == '/';
}

bool ParseSeconds(const WCHAR* text, DWORD* seconds) {
  if (*text == 0) return false;
  unsigned long long value = 0;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  *seconds = static_cast<DWORD>(value);
  return true;
}

// The first option chooses what the program does; the serving options may
// follow -Embedding or stand alone.
Settings SettingsOf(int argc, WCHAR** argv) {
  Settings settings;
  int next = 1;
  if (argc > 1 && IsOption(argv[1])) {
    const WString option = Lower(argv[1] + 1);
    if (option == OLESTR("regserver")) settings.mode = Mode::kRegister;
    if (option == OLESTR("unregserver")) settings.mode = Mode::kUnregister;
    if (option == OLESTR("embedding")) settings.mode = Mode::kEmbedding;
    if (settings.mode != Mode::kServe) next = 2;
  }
  const bool serving = settings.mode == Mode::kServe || settings.mode == Mode::kEmbedding;
  for (; next < argc; ++next) {
    const WString option = IsOption(argv[next]) ? Lower(argv[next] + 1) : WString();
    if (serving && option == OLESTR("freethreaded")) {
      settings.freeThreaded = true;
    } else if (serving && option == OLESTR("idleshutdown") && next + 1 < argc &&
               ParseSeconds(argv[next + 1], &settings.idleSeconds)) {
      settings.idleGiven = true;
      ++next;
    } else {
      settings.mode = Mode::kUsage;
      break;
    }
  }
  return settings;
}

int Usage(const WCHAR* given) {
  std::fprintf(stderr,
               "demo_plant_server: unknown arguments%s%s\n"
               "usage: demo_plant_server [-RegServer | -UnregServer]\n"
               "       demo_plant_server [-Embedding] [-FreeThreaded] [-IdleShutdown <seconds>]\n"
               "  -RegServer     register the server (%s) with COM\n"
               "  -UnregServer   remove that registration\n"
               "  -Embedding     serve clients as COM starts the server for them\n"
               "  (none)         serve until Ctrl+C, or q and Enter\n"
               "  -FreeThreaded  serve in the free-threaded model (default: the apartment model)\n"
               "  -IdleShutdown  release every client after <seconds> without a sign of any\n"
               "                 (0: never; default: %lu s with -Embedding, never by hand)\n",
               given != nullptr ? ": " : "", given != nullptr ? demo::Narrow(given).c_str() : "",
               demo::kPlantServerProgIdText, static_cast<unsigned long>(kEmbeddingIdleSeconds));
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
  // Read before anything else can change the last error.
  const bool replaced = GetLastError() == ERROR_ALREADY_EXISTS;
  std::printf("Registered %s: %s\n", demo::kPlantServerProgIdText, demo::Narrow(command).c_str());
  if (replaced)
    std::fprintf(stderr,
                 "demo_plant_server: warning: its class identifier was registered to another ProgID or "
                 "program; it is now this one's (ORVANE_TRACE=stderr shows whose it was)\n");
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

demo::Plant* plant = nullptr;  // the served plant
// In the apartment model client writes arrive on the main thread, as do the
// plant's steps; in the free-threaded model they arrive on COM's threads,
// so the plant is touched under this mutex. The write callback is called
// without the library's lock, so holding this one while the plant calls
// the library cannot deadlock.
std::mutex plantMutex;
DWORD mainThread = 0;
std::atomic<ULONGLONG> lastClientGone{0};
std::atomic<int> writesRefused{0};
int step = 0;

void CALLBACK OnClientWrite(DWORD handle) {
  std::lock_guard<std::mutex> hold(plantMutex);
  // A client left connected after the end may still write: the plant is gone.
  if (plant == nullptr || !plant->AcceptWrite(handle)) ++writesRefused;
}

// Asked before a written value is stored: a refusal is the client's result.
HRESULT CALLBACK OnClientWriteCheck(DWORD handle, const VARIANT* value) {
  std::lock_guard<std::mutex> hold(plantMutex);
  return plant != nullptr ? plant->CheckWrite(handle, *value) : E_FAIL;
}

void CALLBACK OnClientDisconnect(DWORD remaining) {
  if (remaining == 0) lastClientGone = GetTickCount64();
  std::printf("client disconnected; %lu connected\n", static_cast<unsigned long>(remaining));
  std::fflush(stdout);
}

void CALLBACK OnStepTimer(HWND, UINT, UINT_PTR, DWORD) {
  std::lock_guard<std::mutex> hold(plantMutex);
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

int Serve(const Settings& settings) {
  const bool embedding = settings.mode == Mode::kEmbedding;
  mainThread = GetCurrentThreadId();
  demo::Plant served;
  plant = &served;
  if (!served.Build() || !served.ArmLevelAlarms()) {
    std::fprintf(stderr, "demo_plant_server: building the plant's address space failed\n");
    return 1;
  }
  EnableWriteResultNotification(OnClientWriteCheck, TRUE);
  EnableWriteNotification(OnClientWrite, TRUE);
  EnableDisconnectNotification(OnClientDisconnect);
  SetThreadingModel(settings.freeThreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
  SetIdleShutdown(settings.idleGiven ? settings.idleSeconds : embedding ? kEmbeddingIdleSeconds : 0);
  if (!InitOrvane(demo::kPlantServerClassId, kServerRateMs)) {
    std::fprintf(stderr, "demo_plant_server: starting the server failed\n");
    return 1;
  }
  std::printf("%s serving %d tags, %d with limit alarms, %s%s\n", demo::kPlantServerProgIdText,
              served.stats().tags, served.stats().levelAlarms,
              settings.freeThreaded ? "free-threaded" : "apartment-threaded",
              embedding ? " (started by COM)" : "; Ctrl+C or q and Enter stops it");
  std::fflush(stdout);
  if (!embedding) {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    if (HANDLE input = CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr)) CloseHandle(input);
  }
  RunMessageLoop(embedding);
  std::printf("stopping: asking %ld client(s) to disconnect\n", static_cast<long>(NumbrClientConnections()));
  std::fflush(stdout);

  // Clients are asked to let go, and given the time to do it: their
  // releases arrive through this thread's messages.
  RequestDisconnect();
  PumpUntil([] { return NumbrClientConnections() == 0; }, kClientReleaseWaitMs);
  UninitOrvane();
  std::lock_guard<std::mutex> hold(plantMutex);
  std::printf("stopped after %d steps, %d client writes (%d refused)\n", step, served.stats().writesAccepted,
              writesRefused.load());
  plant = nullptr;
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  const Settings settings = SettingsOf(argc, argv);
  switch (settings.mode) {
    case Mode::kRegister:
      return Register();
    case Mode::kUnregister:
      return Unregister();
    case Mode::kEmbedding:
    case Mode::kServe:
      return Serve(settings);
    case Mode::kUsage:
      break;
  }
  return Usage(argc > 1 ? argv[1] : nullptr);
}
