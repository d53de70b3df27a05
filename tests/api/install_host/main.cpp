// Built against an installed Orvane: creates, updates and reads one tag, and
// names OPC declarations the way a client does (an IID from the installed
// IID library on Windows, a result code, a structure).
#include <orvane/opc.h>
#include <orvane/orvane.h>

#include <cstdio>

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
  if (server.Data1 != 0x39C13A4D || !FAILED(OPC_E_INVALIDHANDLE) || sizeof(OPCITEMSTATE) != 40) return 5;
  std::printf("installed host: tag %08x reads %d\n", static_cast<unsigned>(handle), static_cast<int>(read.lVal));
  return 0;
}
