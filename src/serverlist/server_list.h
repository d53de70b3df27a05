// The OPC server list's COM objects: the class object clients create it
// through, the server list itself (IOPCServerList and IOPCServerList2), and
// its GUID enumerators (IEnumGUID and IOPCEnumGUID).
#pragma once

#include <windows.h>

namespace orv::serverlist {

// Called on the thread that registered the class object when the last
// object and the last lock are gone, so that a program COM started can end.
void SetLastObjectGone(void (*gone)());

// Objects and class-object locks alive now.
long LiveObjects();

// The class object of the server list; static, never destroyed.
IClassFactory* ServerListFactory();

}  // namespace orv::serverlist
