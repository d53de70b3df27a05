// -RegServer and -UnregServer of the server list program. A machine may hold
// another server list already (the OPC Foundation's OpcEnum, a vendor's):
// Orvane's registers only where none is registered in either registry view,
// and removes only a registration that names its own AppID.
#pragma once

#include "serverlist/class_registry.h"

namespace orv::serverlist {

enum class Outcome {
  kDone,     // registered, or removed
  kNotOurs,  // another server list is registered; nothing was changed
  kNothing,  // unregistering: no server list was registered
  kFailed,   // the registry refused a change (writing HKEY_CLASSES_ROOT needs administrator rights)
};

// `program` is this program's full path.
Outcome RegisterServerList(const WString& program);
Outcome UnregisterServerList();

}  // namespace orv::serverlist
