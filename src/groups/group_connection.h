// The group's connection-point container, with its one point for
// IOPCDataCallback: the client advises a sink there to receive the group's
// data changes and the completions of its asynchronous requests. The point's
// enable flag governs only the data changes of the scan.
#pragma once

#include "com/connection_point.h"
#include "orvane/opc.h"

class CIOPCGroupConnectionContainer final : public orv::ConnectionPointContainer {
 public:
  explicit CIOPCGroupConnectionContainer(IUnknown& group) noexcept
      : ConnectionPointContainer(group, IID_IOPCDataCallback) {}
};
