// The identity of the OPC server list: the published class clients create
// and its ProgIDs, and the AppID of Orvane's program, which also marks a
// registration of the class as Orvane's own.
#pragma once

#include <windows.h>

namespace orv::serverlist {

// CLSID_OpcServerList {13486D51-4821-11D2-A494-3CB306C10000}.
inline constexpr CLSID kServerListClass = {
    0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
#define ORVANE_SERVER_LIST_CLASS_TEXT L"{13486D51-4821-11D2-A494-3CB306C10000}"

// Orvane's own AppID {E7D9CBF8-347B-4F38-BAC8-78CED148A901}: the CLSID key's
// AppID value names it only when Orvane's program registered the class.
#define ORVANE_SERVER_LIST_APPID_TEXT L"{E7D9CBF8-347B-4F38-BAC8-78CED148A901}"

#define ORVANE_SERVER_LIST_PROGID L"OPC.ServerList.1"
#define ORVANE_SERVER_LIST_VERSIONLESS_PROGID L"OPC.ServerList"
#define ORVANE_SERVER_LIST_DESCRIPTION L"OPC Server List (Orvane)"

}  // namespace orv::serverlist
