// The liveness probe of a connection: a client whose sinks return nothing
// (DA 1.0) or are seldom called is asked for an interface no client has,
// through the first sink it holds; a gone client's answer releases that sink
// and marks the connection, and a live one's leaves everything as it was.
#include <gtest/gtest.h>

#include <ostream>

#include "core/client_results.h"
#include "groups/da10_fixture.h"
#include "server/server_object.h"
#include "support/shutdown_sink.h"

namespace orv::test {
namespace {

enum class SinkKind { kAdviseSink, kDataCallback, kShutdown };

struct ProbeCase {
  const char* name;
  SinkKind kind;
  HRESULT earlier;  // the probe before: S_OK for none
  HRESULT answer;
  bool gone;
};

const ProbeCase kProbeCases[] = {
    {"AdviseSinkAlive", SinkKind::kAdviseSink, S_OK, E_NOINTERFACE, false},
    {"AdviseSinkDisconnected", SinkKind::kAdviseSink, S_OK, RPC_E_DISCONNECTED, true},
    {"AdviseSinkServerUnavailable", SinkKind::kAdviseSink, S_OK, kRpcServerUnavailable, true},
    {"AdviseSinkWrongThreadFirst", SinkKind::kAdviseSink, S_OK, RPC_E_WRONG_THREAD, false},
    {"AdviseSinkWrongThreadAfterAnswer", SinkKind::kAdviseSink, E_NOINTERFACE, RPC_E_WRONG_THREAD, true},
    {"DataCallbackAlive", SinkKind::kDataCallback, S_OK, E_NOINTERFACE, false},
    {"DataCallbackServerDied", SinkKind::kDataCallback, S_OK, RPC_E_SERVER_DIED, true},
    {"ShutdownAlive", SinkKind::kShutdown, S_OK, E_NOINTERFACE, false},
    {"ShutdownObjectNotConnected", SinkKind::kShutdown, S_OK, CO_E_OBJNOTCONNECTED, true},
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
  *out << c.name;
}

class LivenessProbeTest : public Da10Test, public ::testing::WithParamInterface<ProbeCase> {
 protected:
  // Members, so that they outlive the groups that hold them.
  AdviseSink adviseSink;
  DataCallbackSink callbackSink;
  ShutdownSink shutdownSink;
};

TEST_P(LivenessProbeTest, AGoneClientsSinkIsReleasedAndALiveOnesKept) {
  const ProbeCase& c = GetParam();
  std::atomic<ULONG>* refs = nullptr;
  HRESULT* answer = nullptr;
  switch (c.kind) {
    case SinkKind::kAdviseSink:
      Advise(adviseSink, formats.dataWithTime);
      refs = &adviseSink.refs;
      answer = &adviseSink.otherInterfaces;
      break;
    case SinkKind::kDataCallback:
      AdviseCallback(callbackSink);
      refs = &callbackSink.refs;
      answer = &callbackSink.otherInterfaces;
      break;
    case SinkKind::kShutdown:
      AdviseShutdown(server, shutdownSink);
      refs = &shutdownSink.refs;
      answer = &shutdownSink.otherInterfaces;
      break;
  }
  const ULONG held = refs->load();
  ASSERT_GT(held, 0u);
  if (c.earlier != S_OK) {
    *answer = c.earlier;
    ServerObject()->ProbeClient();
    ASSERT_EQ(refs->load(), held);
  }
  *answer = c.answer;
  ServerObject()->ProbeClient();
  if (c.gone) {
    EXPECT_EQ(refs->load(), 0u) << "released: the test holds none of its own";
    EXPECT_TRUE(ServerObject()->clientFoundGone());
  } else {
    EXPECT_EQ(refs->load(), held) << "kept";
    EXPECT_FALSE(ServerObject()->clientFoundGone());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LivenessProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// A client that holds no sink has nothing to probe: it stays.
TEST_F(Da10Test, AClientWithoutSinksIsNotProbedAway) {
  ServerObject()->ProbeClient();
  EXPECT_FALSE(ServerObject()->clientFoundGone());
}

}  // namespace
}  // namespace orv::test
