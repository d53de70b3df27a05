// What the server list answers, read from the registry of this machine: the
// classes registered in component categories, their names, and the class of
// a ProgID. Both registry views are read (the 64-bit one first, then the
// 32-bit one), so that a client of either bitness sees the servers of both;
// on 32-bit Windows the two are the same view.
#pragma once

#include <windows.h>

#include <comcat.h>

#include <string>
#include <vector>

namespace orv::serverlist {

using WString = std::basic_string<WCHAR>;

// The classes that implement at least one of `implemented` (every class when
// it is empty) and whose required categories are all among `required` (no
// check when it is empty), each once. Asking for Data Access 1.0 servers also
// finds the classes of ProgIDs with an "OPC" subkey, the mark of servers
// written before the categories existed.
std::vector<CLSID> ClassesOfCategories(const std::vector<CATID>& implemented,
                                       const std::vector<CATID>& required);

struct ClassDetails {
  WString progId;
  WString userType;           // the CLSID key's default value
  WString versionlessProgId;  // the ProgID when the class names none
};

// S_OK, or REGDB_E_CLASSNOTREG when the class is registered in neither
// view or has no ProgID.
HRESULT DetailsOfClass(const CLSID& classId, ClassDetails* details);

// S_OK, or CO_E_CLASSSTRING when no class is registered for `progId`. A
// ProgID without a CLSID of its own is followed through its CurVer.
HRESULT ClassOfProgId(const WString& progId, CLSID* classId);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as registry keys name classes.
WString GuidText(const GUID& id);

}  // namespace orv::serverlist
