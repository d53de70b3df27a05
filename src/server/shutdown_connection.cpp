#include "server/shutdown_connection.h"

namespace orv {

void SendShutdownRequestTo(CIOPCSvrConnectionContainer& container) {
  ComPtr<IUnknown> sink = container.point().AcquireSink();
  if (!sink) return;
  WCHAR noReason[] = {0};
  static_cast<IOPCShutdown*>(sink.get())->ShutdownRequest(noReason);
}

}  // namespace orv
