// orvane_serverlist: Orvane's OPC server list (OPC.ServerList.1), a local
// server that tells clients, on this machine or over DCOM, which OPC servers
// the registry holds.
//
//   orvane_serverlist -RegServer     registers the class, unless another server list is registered
//   orvane_serverlist -UnregServer   removes that registration, if it is Orvane's
//   orvane_serverlist -Embedding     how COM starts it; it ends when its last client has gone
//
// Options may start with '-' or '/' and are matched ignoring case.
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "serverlist/self_registration.h"
#include "serverlist/server_list.h"
#include "serverlist/server_list_ids.h"

namespace {

using orv::serverlist::Outcome;
using orv::serverlist::WString;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Started by COM: how long it waits for the client that asked for it.
constexpr UINT kFirstClientWaitMs = 10000;

enum class Mode { kRegister, kUnregister, kEmbedding, kUsage };

Mode ModeOf(int argc, WCHAR** argv) {
  if (argc != 2 || (argv[1][0] != L'-' && argv[1][0] != L'/')) return Mode::kUsage;
  WString option;
  for (const WCHAR* c = argv[1] + 1; *c != 0; ++c) option.push_back(static_cast<WCHAR>(std::towlower(*c)));
  if (option == L"regserver") return Mode::kRegister;
  if (option == L"unregserver") return Mode::kUnregister;
  if (option == L"embedding") return Mode::kEmbedding;
  return Mode::kUsage;
}

int Usage() {
  std::fprintf(stderr,
               "usage: orvane_serverlist -RegServer | -UnregServer | -Embedding\n"
               "  -RegServer    register the OPC server list (OPC.ServerList.1), unless one is registered\n"
               "  -UnregServer  remove that registration, if it is this program's\n"
               "  -Embedding    serve clients as COM starts the program for them\n");
  return kExitUsage;
}

WString ThisProgram() {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? WString() : WString(path, length);
}

int Register() {
  const WString program = ThisProgram();
  const Outcome outcome = program.empty() ? Outcome::kFailed : orv::serverlist::RegisterServerList(program);
  switch (outcome) {
    case Outcome::kNotOurs:
      std::printf("Another OPC server list is registered; it stays, and this one is not registered\n");
      return 0;
    case Outcome::kDone:
      std::printf("Registered OPC.ServerList.1\n");
      return 0;
    default:
      std::fprintf(stderr,
                   "orvane_serverlist: registering OPC.ServerList.1 failed (writing HKEY_CLASSES_ROOT needs "
                   "administrator rights)\n");
      return kExitFailed;
  }
}

int Unregister() {
  switch (orv::serverlist::UnregisterServerList()) {
    case Outcome::kNotOurs:
      std::printf("The registered OPC server list is not this program's; it stays\n");
      return 0;
    case Outcome::kNothing:
      std::printf("No OPC server list is registered; nothing to remove\n");
      return 0;
    case Outcome::kDone:
      std::printf("Unregistered OPC.ServerList.1\n");
      return 0;
    default:
      std::fprintf(stderr, "orvane_serverlist: removing OPC.ServerList.1 failed or was partial\n");
      return kExitFailed;
  }
}

DWORD mainThread = 0;

void EndServing() {
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
}

// Serves until the last client has gone, or until no client came.
int Serve() {
  mainThread = GetCurrentThreadId();
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return kExitFailed;
  // The AppID's permissions decide who may call (EOAC_APPID reads them).
  GUID appId{};
  CLSIDFromString(ORVANE_SERVER_LIST_APPID_TEXT, &appId);
  CoInitializeSecurity(&appId, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IDENTIFY,
                       nullptr, EOAC_APPID, nullptr);
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue exists from here
  orv::serverlist::SetLastObjectGone(EndServing);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(orv::serverlist::kServerListClass, orv::serverlist::ServerListFactory(),
                                   CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
    CoUninitialize();
    return kExitFailed;
  }
  // A client that connected and left ends the program at once; a client
  // that never came, at the timer.
  const UINT_PTR timer = SetTimer(nullptr, 0, kFirstClientWaitMs, nullptr);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
      KillTimer(nullptr, timer);
      if (orv::serverlist::LiveObjects() == 0) break;
      continue;
    }
    DispatchMessageW(&message);
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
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
      return Serve();
    default:
      return Usage();
  }
}
