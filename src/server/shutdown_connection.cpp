#include "server/shutdown_connection.h"

#include "core/trace.h"

namespace orv {

void SendShutdownRequestTo(CIOPCSvrConnectionContainer& container) {
  ComPtr<IUnknown> sink = container.point().AcquireSink();
  if (!sink) return;
  WCHAR noReason[] = {0};
  const HRESULT result = static_cast<IOPCShutdown*>(sink.get())->ShutdownRequest(noReason);
  TraceCallback("IOPCShutdown", "ShutdownRequest", result);
}

}  // namespace orv
