// `list`: the OPC servers of this machine, found as clients and OPC browsers
// find them, through the component categories their registration names: from
// the OPC server list (OPC.ServerList.1) when one is registered, which also
// sees the servers of the other registry view, otherwise from the system's
// component categories manager.
#include <comcat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "call_timer.h"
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

using ServerLabels = std::map<CLSID, std::string, GuidLess>;

// Every CLSID an enumerator gives, labelled with the category asked for.
template <typename Enumerator>
void Collect(Enumerator* classes, const char* label, ServerLabels* servers) {
  CLSID found{};
  ULONG fetched = 0;
  while (classes->Next(1, &found, &fetched) == S_OK && fetched == 1) {
    std::string& labels = (*servers)[found];
    labels += labels.empty() ? label : std::string(" ") + label;
  }
}

// S_OK when a server list answered (through IOPCServerList2, or the older
// IOPCServerList).
HRESULT ListFromServerList(ServerLabels* servers) {
  const CLSID kServerList = {0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
  ComRef<IOPCServerList2> list2;
  ComRef<IOPCServerList> list;
  HRESULT result =
      CoCreateInstance(kServerList, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServerList2, list2.outVoid());
  if (FAILED(result)) {
    result = CoCreateInstance(kServerList, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServerList, list.outVoid());
    if (FAILED(result)) return result;
  }
  for (const Category& category : kCategories) {
    CATID id = *category.id;
    if (list2) {
      ComRef<IOPCEnumGUID> classes;
      if (SUCCEEDED(list2->EnumClassesOfCategories(1, &id, 0, nullptr, classes.out())) && classes)
        Collect(classes.get(), category.label, servers);
    } else {
      ComRef<IEnumGUID> classes;
      if (SUCCEEDED(list->EnumClassesOfCategories(1, &id, 0, nullptr, classes.out())) && classes)
        Collect(classes.get(), category.label, servers);
    }
  }
  return S_OK;
}

HRESULT ListFromCategories(ServerLabels* servers) {
  ComRef<ICatInformation> categories;
  HRESULT result = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ICatInformation, categories.outVoid());
  if (FAILED(result)) return result;
  for (const Category& category : kCategories) {
    ComRef<IEnumGUID> classes;
    CATID id = *category.id;
    if (SUCCEEDED(categories->EnumClassesOfCategories(1, &id, 0, nullptr, classes.out())) && classes)
      Collect(classes.get(), category.label, servers);
  }
  return S_OK;
}

}  // namespace

int ListServers(const Options& options) {
  ServerLabels servers;
  PendingCall call("asking the OPC server list for the servers (OPC.ServerList.1)");
  if (FAILED(ListFromServerList(&servers))) {
    const HRESULT result = ListFromCategories(&servers);
    if (FAILED(result)) return Report("reading the component categories", result);
  }
  Records records(options.format, {{"progid", 29}, {"clsid", 40}, {"categories", 19}, {"description", 0}});
  if (options.format == Format::kCsv) records.Heading();
  if (servers.empty()) {
    Note(options.format, "No OPC servers are registered on this machine.\n");
    return kExitOk;
  }
  for (const auto& [id, labels] : servers) {
    TaskMemory<WCHAR> progId;
    const bool named = SUCCEEDED(ProgIDFromCLSID(id, progId.out()));
    // The text form says "(no ProgID)"; CSV and JSON leave it empty.
    const std::string name = named ? Narrow(progId.get()) : std::string();
    records.Write({named || options.format != Format::kText ? Name(name) : Text("(no ProgID)"),
                   Text(GuidText(id)), Text(labels), Text(DescriptionOf(id))});
  }
  return kExitOk;
}

}  // namespace client
