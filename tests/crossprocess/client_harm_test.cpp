// What clients in other processes cannot do to the demo plant server and
// its other clients, in both threading models: flood it with reads, or die
// without a word, whatever they held.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "crossprocess/hand_run_server.h"

namespace orv::xproc {
namespace {

// The figures a test measured, in its output (not checked beyond its bounds).
void Report(const std::string& what) {
  std::printf("  [measured] %s\n", what.c_str());
  std::fflush(stdout);
}

// The number printed after `label` in `text` ("stopped after 12 steps").
long NumberAfter(const std::string& text, const char* label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen(label));
}

// A client of its own connection that reads one item through IOPCSyncIO as
// fast as the server answers, on a thread of its own, until told to stop.
class BackToBackReader {
 public:
  explicit BackToBackReader(std::atomic<bool>& stop) : stop_(stop), thread_([this] { Run(); }) {}
  ~BackToBackReader() { thread_.join(); }
  std::atomic<long> reads{0};
  std::atomic<bool> failed{false};

 private:
  void Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!ReadUntilStopped()) failed = true;
    CoUninitialize();
  }
  bool ReadUntilStopped() {
    Ref<IOPCServer> server;
    if (ConnectToPlant(IID_IOPCServer, server.out()) != S_OK) return false;
    OPCHANDLE group = 0;
    DWORD revised = 0;
    Ref<IOPCSyncIO> io;
    if (server->AddGroup(OLESTR("Reader"), TRUE, 1000, 1, nullptr, nullptr, 0x409, &group, &revised,
                         IID_IOPCSyncIO, reinterpret_cast<IUnknown**>(io.out())) != S_OK)
      return false;
    Ref<IOPCItemMgt> items;
    if (io->QueryInterface(IID_IOPCItemMgt, items.out()) != S_OK) return false;
    OPCITEMDEF item{};
    item.szItemID = const_cast<WCHAR*>(OLESTR("Plant.Heartbeat"));
    item.bActive = TRUE;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    if (items->AddItems(1, &item, &results, &errors) != S_OK) return false;
    OPCHANDLE handle = results[0].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    while (!stop_.load()) {
      OPCITEMSTATE* states = nullptr;
      if (FAILED(io->Read(OPC_DS_DEVICE, 1, &handle, &states, &errors))) return false;
      VariantClear(&states[0].vDataValue);
      CoTaskMemFree(states);
      CoTaskMemFree(errors);
      ++reads;
    }
    return true;
  }

  std::atomic<bool>& stop_;
  std::thread thread_;
};

class FloodingClients : public HandRunServerInEachModel {};

// Ten clients read back to back for a few seconds while another watches the
// heartbeat (one change per plant step, every 500 ms): the watcher keeps
// getting its values, the host's loop keeps stepping the plant, and the
// host sees its stop request at once.
TEST_P(FloodingClients, NeitherStallTheWatcherNorTheHost) {
  constexpr int kReaders = 10;
  constexpr DWORD kFloodMs = 5000;
  ChildProcess watcher;
  ASSERT_TRUE(watcher.Start(BesideTests(kClientExe),
                            OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100")));
  ASSERT_TRUE(watcher.WaitForOutput("Plant.Heartbeat", kProgramMs)) << watcher.output();

  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<BackToBackReader>> readers;
  for (int i = 0; i < kReaders; ++i) readers.push_back(std::make_unique<BackToBackReader>(stop));
  const ULONGLONG connectStart = GetTickCount64();
  for (auto& reader : readers) {
    while (reader->reads.load() == 0 && !reader->failed.load() &&
           GetTickCount64() - connectStart < kProgramMs)
      Sleep(10);
  }
  const size_t valuesBefore = Occurrences(watcher.output(), "Plant.Heartbeat");
  const ULONGLONG floodStart = GetTickCount64();
  Sleep(kFloodMs);
  const size_t values = Occurrences(watcher.output(), "Plant.Heartbeat") - valuesBefore;

  const ULONGLONG stopAsked = GetTickCount64();
  ASSERT_TRUE(server_.Write("q\n"));
  const bool stopSeen = server_.WaitForOutput("stopping:", kProgramMs);
  const ULONGLONG stopLatency = GetTickCount64() - stopAsked;
  stop = true;
  long reads = 0;
  for (auto& reader : readers) {
    EXPECT_FALSE(reader->failed.load());
    reads += reader->reads.load();
  }
  readers.clear();
  ASSERT_TRUE(server_.WaitForExit(kServerEndMs)) << server_.output();
  const ULONGLONG flooded = stopAsked - floodStart;
  const long steps = NumberAfter(server_.output(), "stopped after ");

  Report(std::to_string(reads) + " reads by " + std::to_string(kReaders) + " clients in " +
         std::to_string(flooded) + " ms; watcher " + std::to_string(values) + " values; " +
         std::to_string(steps) + " plant steps in all; stop seen after " + std::to_string(stopLatency) +
         " ms");
  EXPECT_TRUE(stopSeen) << server_.output();
  EXPECT_LT(stopLatency, 2000u) << "the stop request waited behind the readers' calls";
  // One heartbeat change per plant step, every 500 ms: most of them reach
  // the watcher, so the host kept stepping the plant as well.
  EXPECT_GE(values, kFloodMs / 500 * 3 / 4) << watcher.output();
  EXPECT_GT(reads, kReaders * 10L) << "the readers were served";
  // The plant stepped through the flood: at least half the steps it would
  // make in that time (the run before the flood only adds to them).
  EXPECT_GE(steps, static_cast<long>(flooded / 500 / 2)) << server_.output();
}

INSTANTIATE_TEST_SUITE_P(BothModels, FloodingClients, ::testing::Values(kApartmentModel, kFreeThreadedModel),
                         ModelName);

// How the server finds that a killed client is gone.
enum class Found {
  kByCallback,      // the next callback to it fails: events, data changes
  kByIdleShutdown,  // nothing can tell under Wine: the idle period ends an -Embedding server
};

struct KilledClient {
  const char* name;
  const WCHAR* program;
  const WCHAR* arguments;
  const char* ready;  // in its output once it is connected
  Found found;
};

const KilledClient kKilledClients[] = {
    {"EventSubscriber", kClientExe, OLESTR("Orvane.DemoPlant.1 events"), "Subscribed", Found::kByCallback},
    {"Watcher", kClientExe, OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100"),
     "Plant.Heartbeat", Found::kByCallback},
    {"Da10StreamClient", kClientExe, OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --da10"),
     "Plant.Heartbeat", Found::kByIdleShutdown},
    {"SyncReader", kRoleClientExe, OLESTR("syncread Plant.Heartbeat"), "ready", Found::kByIdleShutdown},
    {"NoSink", kRoleClientExe, OLESTR("nosink"), "ready", Found::kByIdleShutdown},
};

using KillCase = std::tuple<ServerModel, KilledClient>;

std::string KillCaseName(const ::testing::TestParamInfo<KillCase>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Longer than the liveness probe's period (5 s), so that a probe answered
// alike for a dead client (as Wine's proxies answer it) would show here.
constexpr DWORD kIdleSeconds = 6;

// A server in the case's model: run by hand for the clients found by a
// failed callback; for the others as COM starts it (-Embedding), with a
// short idle period, so that it ends by itself.
class KilledClients : public HandRunServerBase, public ::testing::WithParamInterface<KillCase> {
 protected:
  void SetUp() override {
    WString options = std::get<0>(GetParam()).option;
    if (byIdle())
      options = OLESTR("-Embedding ") + options + OLESTR(" -IdleShutdown ") + std::to_wstring(kIdleSeconds);
    StartServer(options);
    // An -Embedding server ends 3 s after it last had no client: this
    // connection keeps it up until the doomed client is connected.
    if (byIdle()) {
      ASSERT_EQ(ConnectToPlant(IID_IOPCServer, keeper_.out()), S_OK);
    }
  }
  bool byIdle() const { return std::get<1>(GetParam()).found == Found::kByIdleShutdown; }

  Ref<IOPCServer> keeper_;
};

// The client is killed (TerminateProcess): its connection is released, by
// the failed callback within a few ticks, or else by the idle period, after
// which the -Embedding server ends.
TEST_P(KilledClients, AreReleased) {
  const KilledClient& client = std::get<1>(GetParam());
  ChildProcess doomed;
  ASSERT_TRUE(doomed.Start(BesideTests(client.program), client.arguments));
  ASSERT_TRUE(doomed.WaitForOutput(client.ready, kProgramMs)) << doomed.output();
  doomed.Kill();
  const ULONGLONG killed = GetTickCount64();
  keeper_.reset();
  const bool released = server_.WaitForOutput("client disconnected; 0 connected", kProgramMs);
  const ULONGLONG releasedAfter = GetTickCount64() - killed;
  Report(std::string(client.name) + " released " + std::to_string(releasedAfter) + " ms after the kill");
  ASSERT_TRUE(released) << server_.output();
  if (client.found == Found::kByCallback) {
    EXPECT_LT(releasedAfter, 2000u);
    return;
  }
  EXPECT_GE(releasedAfter, kIdleSeconds * 1000 - 500) << "released by the idle period";
  EXPECT_LT(releasedAfter, kIdleSeconds * 1000 + 2000);
  // Its last client gone, the server ends (3 s later, within UninitOrvane's 5 s).
  EXPECT_TRUE(server_.WaitForExit(kServerEndMs)) << server_.output();
  EXPECT_EQ(server_.exitCode(), 0u) << server_.output();
  Report(std::string(client.name) + ": server gone " + std::to_string(GetTickCount64() - killed) +
         " ms after the kill");
}

INSTANTIATE_TEST_SUITE_P(BothModels, KilledClients,
                         ::testing::Combine(::testing::Values(kApartmentModel, kFreeThreadedModel),
                                            ::testing::ValuesIn(kKilledClients)),
                         KillCaseName);

}  // namespace
}  // namespace orv::xproc
