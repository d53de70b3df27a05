// A client program the cross-process tests start, and kill, in roles that
// the console client has no command for:
//
//   crossprocess_client syncread <item>   reads the item through IOPCSyncIO,
//                                         back to back, with no sink at all
//   crossprocess_client nosink            holds a connection and calls nothing
//
// Each prints "ready" once its connection is set up and then runs until it
// is killed, or for at most a minute, so that none outlives a failed test.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "demo_plant/plant_server_ids.h"
#include "orvane/opc.h"

namespace {

constexpr ULONGLONG kLongestRunMs = 60000;

void Ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

bool TimeIsUp(ULONGLONG start) {
  return GetTickCount64() - start >= kLongestRunMs;
}

int ReadBackToBack(IOPCServer* server, const WCHAR* itemId) {
  OPCHANDLE group = 0;
  DWORD revised = 0;
  IOPCItemMgt* items = nullptr;
  if (FAILED(server->AddGroup(OLESTR("Reader"), TRUE, 1000, 1, nullptr, nullptr, 0x409, &group, &revised,
                              IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&items))))
    return 1;
  OPCITEMDEF item{};
  item.szItemID = const_cast<WCHAR*>(itemId);
  item.bActive = TRUE;
  item.hClient = 1;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  if (items->AddItems(1, &item, &results, &errors) != S_OK) return 1;
  OPCHANDLE handle = results[0].hServer;
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  IOPCSyncIO* io = nullptr;
  if (FAILED(items->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)))) return 1;
  const ULONGLONG start = GetTickCount64();
  for (unsigned long reads = 0; !TimeIsUp(start); ++reads) {
    OPCITEMSTATE* states = nullptr;
    if (FAILED(io->Read(OPC_DS_DEVICE, 1, &handle, &states, &errors))) return 4;
    VariantClear(&states[0].vDataValue);
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    if (reads == 0) Ready();
  }
  return 0;
}

int HoldSilently(IOPCServer* server) {
  OPCSERVERSTATUS* status = nullptr;
  if (FAILED(server->GetStatus(&status))) return 4;
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  Ready();
  Sleep(static_cast<DWORD>(kLongestRunMs));
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  const bool syncRead = argc == 3 && std::wcscmp(argv[1], L"syncread") == 0;
  const bool noSink = argc == 2 && std::wcscmp(argv[1], L"nosink") == 0;
  if (!syncRead && !noSink) {
    std::fprintf(stderr, "usage: crossprocess_client syncread <item> | nosink\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  IOPCServer* server = nullptr;
  if (FAILED(CoCreateInstance(demo::kPlantServerClassId, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                              reinterpret_cast<void**>(&server))))
    return 3;
  return syncRead ? ReadBackToBack(server, argv[2]) : HoldSilently(server);
}
