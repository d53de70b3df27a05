// `list`: the OPC servers of this machine, found as clients and OPC browsers
// find them, through the component categories their registration names.
#include <comcat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "commands.h"
#include "outcome.h"

namespace client {
namespace {

struct Category {
  const GUID* id;
  const char* label;
};
// The order here is the order of the labels in a server's line.
const Category kCategories[] = {
    {&CATID_OPCDAServer10, "DA1.0"},
    {&CATID_OPCDAServer20, "DA2.0"},
    {&CATID_OPCAEServer10, "AE1.0"},
};

// std::map needs an ordering and GUID has none. Comparing the bytes is enough to keep each class
// once, and it makes the list come out in byte order rather than by name.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

std::string GuidText(const GUID& id) {
  // A GUID in braces takes 38 characters and the terminator, so it fits.
  WCHAR text[40] = {};
  StringFromGUID2(id, text, 40);
  return Narrow(text);
}

std::string ProgIdOf(const CLSID& id) {
  TaskMemory<WCHAR> progId;
  if (FAILED(ProgIDFromCLSID(id, progId.out()))) return "(no ProgID)";
  return Narrow(progId.get());
}

// Reads the default value of the class's registry key. If it is missing, not a string or too long,
// the description is empty.
std::string DescriptionOf(const CLSID& id) {
  WCHAR text[256] = {};
  // The size counts bytes: 512 less 2 leaves 510, so the last character stays zero.
  DWORD size = sizeof text - sizeof(WCHAR);
  const WString key = OLESTR("CLSID\\") + Widen(GuidText(id));
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS)
    return std::string();
  return Narrow(text);
}

}  // namespace

int ListServers() {
  ComRef<ICatInformation> categories;
  HRESULT result = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ICatInformation, categories.outVoid());
  if (FAILED(result)) return Report("reading the component categories", result);
  std::map<CLSID, std::string, GuidLess> servers;
  for (const Category& category : kCategories) {
    ComRef<IEnumGUID> classes;
    CATID id = *category.id;
    // A category that cannot be enumerated is passed over, and the others are still listed.
    if (FAILED(categories->EnumClassesOfCategories(1, &id, 0, nullptr, classes.out())) || !classes) continue;
    CLSID found{};
    ULONG fetched = 0;
    while (classes->Next(1, &found, &fetched) == S_OK && fetched == 1) {
      // The first sighting creates an empty entry and later ones add to it, so a server in both
      // Data Access categories gets one line with "DA1.0 DA2.0".
      std::string& labels = servers[found];
      labels += labels.empty() ? category.label : std::string(" ") + category.label;
    }
  }
  if (servers.empty()) {
    std::printf("No OPC servers are registered on this machine.\n");
    return kExitOk;
  }
  for (const auto& [id, labels] : servers) {
    std::printf("%-28s %s  %-18s %s\n", ProgIdOf(id).c_str(), GuidText(id).c_str(), labels.c_str(),
                DescriptionOf(id).c_str());
  }
  return kExitOk;
}

}  // namespace client
