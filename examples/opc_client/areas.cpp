// `areas`: the server's event areas and sources through the area browser
// (IOPCEventServer::CreateAreaBrowser), as a tree of areas with the
// qualified name of every source, the names events carry.
#include <cstdio>
#include <string>
#include <vector>

#include "call_timer.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"

namespace client {
namespace {

// Lists only what lies at the browser's current position, so the caller must have moved it there
// first. On failure the names are left untouched.
HRESULT List(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type, std::vector<WString>* names) {
  PendingCall call("listing the event areas (BrowseOPCAreas)");
  ComRef<IEnumString> strings;
  const HRESULT result = browser->BrowseOPCAreas(type, OLESTR(""), strings.out());
  if (FAILED(result)) return result;
  *names = TakeStrings(strings.get());
  return S_OK;
}

// Walks the areas depth first. The browser has a single position, shared by every level of the
// recursion, so a successful Print must leave it where it found it. The browser is borrowed: the
// caller keeps it alive.
class AreaPrinter {
 public:
  explicit AreaPrinter(IOPCEventAreaBrowser* browser) : browser_(browser) {}

  // The area at the browser's position: its sources, then each area below.
  HRESULT Print(int depth) {
    // Held per level, so the loop below still has its names after the recursion has moved the
    // browser.
    std::vector<WString> sources, areas;
    HRESULT result = List(browser_, OPC_SOURCE, &sources);
    if (FAILED(result)) return result;
    for (const WString& source : sources) {
      TaskMemory<WCHAR> qualified;
      {
        PendingCall call("asking for a source's name (GetQualifiedSourceName)");
        result = browser_->GetQualifiedSourceName(source.c_str(), qualified.out());
      }
      if (FAILED(result)) return result;
      // The name column shrinks as the indent grows, to keep the qualified names aligned: at depth
      // 3 the indent is 6 and the width 18, together 24. From depth 8 on the width stays 8, so
      // deeper levels shift right.
      const size_t width = depth * 2 < 16 ? 24 - depth * 2 : 8;
      std::printf("%*s%s%s\n", depth * 2, "", PadTo(DisplayName(Narrow(source), true), width).c_str(),
                  DisplayName(Narrow(qualified.get())).c_str());
      ++sourceCount_;
    }
    if (FAILED(result = List(browser_, OPC_AREA, &areas))) return result;
    for (const WString& area : areas) {
      std::printf("%*s%s/\n", depth * 2, "", DisplayName(Narrow(area), true).c_str());
      ++areaCount_;
      {
        PendingCall call("moving down the areas (ChangeBrowsePosition)");
        result = browser_->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, area.c_str());
      }
      if (FAILED(result)) return result;
      if (FAILED(result = Print(depth + 1))) return result;
      PendingCall call("moving up the areas (ChangeBrowsePosition)");
      // Without this step back, the next sibling's name would be looked up below the area just
      // printed.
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
  // A lost connection and a server without this interface both fail here; goneResult tells them
  // apart for the exit code.
  if (!connection.Query(IID_IOPCEventServer, "alarm-and-event interface", server.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  PendingCall call("browsing the event areas (CreateAreaBrowser, ChangeBrowsePosition)");
  ComRef<IOPCEventAreaBrowser> browser;
  HRESULT result =
      server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, reinterpret_cast<IUnknown**>(browser.out()));
  if (FAILED(result)) return Report("making an area browser", result);
  if (!area.empty()) {
    // The walk starts from this position, so the given area is neither printed nor counted, only
    // what it holds.
    result = browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, area.c_str());
    if (result == OPC_E_INVALIDBRANCHNAME) {
      std::fprintf(stderr, "opc_client: moving to the area '%s': there is no such area\n",
                   Narrow(area).c_str());
      return kExitFailed;
    }
    if (FAILED(result)) return Report("moving to the area '" + Narrow(area) + "'", result);
  }
  AreaPrinter tree(browser.get());
  // Lines are printed during the walk, so a failure midway leaves a partial tree without the
  // totals.
  if (FAILED(result = tree.Print(0))) return Report("browsing the areas", result);
  // A source listed in two areas counts twice.
  std::printf("%d areas, %d sources\n", tree.areaCount(), tree.sourceCount());
  return kExitOk;
}

}  // namespace client
