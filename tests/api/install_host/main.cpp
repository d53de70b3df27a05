// Built against an installed Orvane: creates, updates and reads one tag,
// names OPC declarations the way a client does (an IID from the installed
// IID library on Windows, a result code, a structure), and installs an
// event-callback object derived from the installed CQzAExCallback.
#include <orvane/opc.h>
#include <orvane/orvane.h>
#include <orvane/orvane_events.h>

#include <cstdio>

// A host's event space: one operation of its own, the rest the base class's.
class HostEvents : public CQzAExCallback {
 public:
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* mask) override {
    *mask = OPC_FILTER_BY_EVENT;
    return S_OK;
  }
};

int main() {
  VARIANT value{};
  value.vt = VT_I4;
  value.lVal = 41;
  const DWORD handle = CreateTagA(OLESTR("Installed.Host.Counter"), value, 0x00C0, FALSE);
  if (handle == ORVANE_INVALID_HANDLE) return 1;
  value.lVal = 42;
  if (!UpdateTag(handle, value, 0x00C0)) return 2;
  VARIANT read{};
  if (!ReadTag(handle, &read) || read.vt != VT_I4 || read.lVal != 42) return 3;
  if (OrvaneRevision() != ORVANE_REVISION) return 4;
  const IID& server = IID_IOPCServer;
  if (server.Data1 != 0x39C13A4D || !FAILED(OPC_E_INVALIDHANDLE) ||
      sizeof(OPCITEMSTATE) != (sizeof(void*) == 4 ? 32u : 40u))
    return 5;
  if (!SetAEServerCallback(0, new HostEvents)) return 6;
  if (!SetItemLevelAlarm(handle, ORVANE_ALARM_HIGH, 40.0f, 500, TRUE) || !UpdateTag(handle, value, 0x00C0))
    return 7;
  std::printf("installed host: tag %08x reads %d\n", static_cast<unsigned>(handle),
              static_cast<int>(read.lVal));
  return 0;
}
