#include "server/shutdown_connection.h"

#include "core/client_results.h"
#include "core/trace.h"
#include "server/server_object.h"

CIOPCSvrConnectionContainer::CIOPCSvrConnectionContainer(COPCServer& server) noexcept
    : ConnectionPointContainer(server, IID_IOPCShutdown), server_(server) {}

namespace orv {

void SendShutdownRequestTo(CIOPCSvrConnectionContainer& container) {
  ComPtr<IUnknown> sink = container.point().AcquireSink();
  if (!sink) return;
  WCHAR noReason[] = {0};
  const HRESULT result = static_cast<IOPCShutdown*>(sink.get())->ShutdownRequest(noReason);
  TraceCallback("IOPCShutdown", "ShutdownRequest", result);
  if (!container.point().ClientGoneAfter(result)) return;
  container.point().DropSink();
  container.server().NoteClientCall(false);
}

}  // namespace orv
