// The two bitnesses of one machine as the cross-bitness tests meet them:
// this test program and its console client run at one bitness, the demo
// plant server and its proxy/stub DLL of the peer build at the other, all in
// one WoW64 Wine prefix.
#pragma once

#include <windows.h>

#include "crossprocess/processes.h"

namespace orv::xbit {

using xproc::WString;

// True in a 32-bit process on 64-bit Windows.
inline bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// "32-bit" or "64-bit": this process's bitness, or the peer's.
inline const char* OwnBitness() {
  return RunsUnderWow64() ? "32-bit" : "64-bit";
}
inline const char* PeerBitness() {
  return RunsUnderWow64() ? "64-bit" : "32-bit";
}

// A file of the peer build's bin directory, which ORVANE_PEER_BUILD names
// (a Windows path); empty when it is not set.
WString PeerBuild(const WCHAR* fileName);

// regsvr32 of this process's bitness and of the peer's: each registers a DLL
// of its own bitness in its own registry view.
WString OwnRegsvr32();
WString PeerRegsvr32();

// The registry view flag of this process's bitness and of the peer's.
inline REGSAM OwnView() {
  return RunsUnderWow64() ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}
inline REGSAM PeerView() {
  return RunsUnderWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// The default value of HKEY_CLASSES_ROOT\`path` in the registry view given;
// empty when the key or the value is missing.
WString ClassesText(const WString& path, REGSAM view);
bool ClassesKeyExists(const WString& path, REGSAM view);

}  // namespace orv::xbit
