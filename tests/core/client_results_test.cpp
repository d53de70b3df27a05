// What a sink's results say of its client: a disconnection result always
// means gone; RPC_E_WRONG_THREAD means gone only once a call through the same
// sink has reached the client, and a new sink starts knowing nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/client_results.h"

namespace orv::test {
namespace {

struct ResultSequence {
  const char* name;
  std::vector<HRESULT> results;
  bool goneAtLast;  // what the last result of the sequence says
};

const ResultSequence kSequences[] = {
    {"DisconnectedFirst", {RPC_E_DISCONNECTED}, true},
    {"ServerDiedAfterSuccess", {S_OK, RPC_E_SERVER_DIED}, true},
    {"WrongThreadFirst", {RPC_E_WRONG_THREAD}, false},
    {"WrongThreadTwiceNeverReached", {RPC_E_WRONG_THREAD, RPC_E_WRONG_THREAD}, false},
    {"WrongThreadAfterSuccess", {S_OK, RPC_E_WRONG_THREAD}, true},
    {"WrongThreadAfterTheClientsOwnFailure", {E_FAIL, RPC_E_WRONG_THREAD}, true},
    {"WrongThreadAfterNoInterface", {E_NOINTERFACE, RPC_E_WRONG_THREAD}, true},
    {"ClientFailureAfterSuccess", {S_OK, E_FAIL}, false},
};

void PrintTo(const ResultSequence& sequence, std::ostream* out) {
  *out << sequence.name;
}

class SinkReachTest : public ::testing::TestWithParam<ResultSequence> {};

TEST_P(SinkReachTest, TheLastResultSaysGoneOnlyWhenItMeansUnreachable) {
  const ResultSequence& sequence = GetParam();
  SinkReach reach;
  for (size_t i = 0; i + 1 < sequence.results.size(); ++i)
    ASSERT_FALSE(reach.GoneAfter(sequence.results[i])) << "result " << i;
  EXPECT_EQ(reach.GoneAfter(sequence.results.back()), sequence.goneAtLast);
}

INSTANTIATE_TEST_SUITE_P(Sequences, SinkReachTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<ResultSequence>& info) {
                           return info.param.name;
                         });

TEST(SinkReach, ANewSinkHasNotBeenReached) {
  SinkReach reach;
  ASSERT_FALSE(reach.GoneAfter(S_OK));
  reach.Reset();
  EXPECT_FALSE(reach.GoneAfter(RPC_E_WRONG_THREAD));
}

// The idle shutdown counts a callback's answer as a sign of the client, but
// not the liveness probe's, which a dead client's proxy may answer as a live
// one does; both are read alike otherwise.
TEST(SinkReach, OnlyACallbacksAnswerMovesTheIdleMark) {
  struct Answer {
    const char* name;
    bool (*read)(SinkReach&, HRESULT);
    bool movesTheMark;
  };
  const Answer answers[] = {
      {"callback", [](SinkReach& r, HRESULT hr) { return r.GoneAfter(hr); }, true},
      {"probe", [](SinkReach& r, HRESULT hr) { return r.GoneAfterProbe(hr); }, false},
  };
  constexpr ULONGLONG kLimitMs = 50;
  ClientActivity& record = ClientActivityRecord();
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    record.setLimitMs(kLimitMs);
    Sleep(kLimitMs + 20);
    SinkReach reach;
    EXPECT_FALSE(answer.read(reach, E_NOINTERFACE));
    EXPECT_EQ(record.idleAt(GetTickCount64()), !answer.movesTheMark);
    EXPECT_TRUE(answer.read(reach, RPC_E_WRONG_THREAD)) << "the answer reached the client all the same";
  }
  record.setLimitMs(0);
}

}  // namespace
}  // namespace orv::test
