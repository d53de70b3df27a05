// `areas`: the server's event areas and sources through the area browser
// (IOPCEventServer::CreateAreaBrowser), as a tree of areas with the
// qualified name of every source, the names events carry.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "outcome.h"

namespace client {
namespace {

HRESULT List(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type, std::vector<WString>* names) {
  ComRef<IEnumString> strings;
  const HRESULT result = browser->BrowseOPCAreas(type, OLESTR(""), strings.out());
  if (FAILED(result)) return result;
  *names = TakeStrings(strings.get());
  return S_OK;
}

class AreaPrinter {
 public:
  explicit AreaPrinter(IOPCEventAreaBrowser* browser) : browser_(browser) {}

  // The area at the browser's position: its sources, then each area below.
  HRESULT Print(int depth) {
    std::vector<WString> sources, areas;
    HRESULT result = List(browser_, OPC_SOURCE, &sources);
    if (FAILED(result)) return result;
    for (const WString& source : sources) {
      TaskMemory<WCHAR> qualified;
      if (FAILED(result = browser_->GetQualifiedSourceName(source.c_str(), qualified.out()))) return result;
      std::printf("%*s%-*s %s\n", depth * 2, "", 24 - depth * 2 > 8 ? 24 - depth * 2 : 8,
                  Narrow(source).c_str(), Narrow(qualified.get()).c_str());
      ++sourceCount_;
    }
    if (FAILED(result = List(browser_, OPC_AREA, &areas))) return result;
    for (const WString& area : areas) {
      std::printf("%*s%s/\n", depth * 2, "", Narrow(area).c_str());
      ++areaCount_;
      if (FAILED(result = browser_->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, area.c_str()))) return result;
      if (FAILED(result = Print(depth + 1))) return result;
      if (FAILED(result = browser_->ChangeBrowsePosition(OPCAE_BROWSE_UP, OLESTR("")))) return result;
    }
    return S_OK;
  }
  int areaCount() const { return areaCount_; }
  int sourceCount() const { return sourceCount_; }

 private:
  IOPCEventAreaBrowser* browser_;
  int areaCount_ = 0;
  int sourceCount_ = 0;
};

}  // namespace

int Areas(Connection& connection, const WString& area) {
  ComRef<IOPCEventServer> server;
  if (!connection.Query(IID_IOPCEventServer, "alarm-and-event interface", server.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  ComRef<IOPCEventAreaBrowser> browser;
  HRESULT result =
      server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, reinterpret_cast<IUnknown**>(browser.out()));
  if (FAILED(result)) return Report("making an area browser", result);
  if (!area.empty()) {
    result = browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, area.c_str());
    if (result == OPC_E_INVALIDBRANCHNAME) {
      std::fprintf(stderr, "opc_client: moving to the area '%s': there is no such area\n",
                   Narrow(area).c_str());
      return kExitFailed;
    }
    if (FAILED(result)) return Report("moving to the area '" + Narrow(area) + "'", result);
  }
  AreaPrinter tree(browser.get());
  if (FAILED(result = tree.Print(0))) return Report("browsing the areas", result);
  std::printf("%d areas, %d sources\n", tree.areaCount(), tree.sourceCount());
  return kExitOk;
}

}  // namespace client
