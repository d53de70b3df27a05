// AddGroup on a client connection that already has 0, 10,000 or 100,000
// groups, with a name of the client's and without one (the server makes up
// "Group n"). The existing groups carry the names "Group 1" to "Group N",
// given by the client, so an unnamed group has every one of them to pass
// over. Each figure is stated as a ratio to the same call on a connection
// without groups, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include "core/library_state.h"
#include "orvane/opc.h"
#include "orvane/orvane.h"
#include "ratio_reporter.h"
#include "server/class_factory.h"

namespace {

constexpr CLSID kBenchClassId = {
    0x3E8D41A7, 0x92C5, 0x4B16, {0xA0, 0x7F, 0x5D, 0x21, 0xC9, 0x68, 0x3B, 0x4E}};
constexpr int kNamedAddsPerIteration = 1000;
constexpr int kUnnamedAddsPerIteration = 100;

std::basic_string<WCHAR> Wide(const char* text) {
  std::basic_string<WCHAR> wide;
  for (const char* c = text; *c != 0; ++c) wide.push_back(static_cast<WCHAR>(*c));
  return wide;
}

std::basic_string<WCHAR> NumberedName(const char* prefix, int64_t number) {
  char text[48];
  std::snprintf(text, sizeof text, "%s %lld", prefix, static_cast<long long>(number));
  return Wide(text);
}

// Adds an inactive group; its server handle, or 0 when AddGroup failed.
OPCHANDLE AddInactiveGroup(IOPCServer* server, const WCHAR* name) {
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  IUnknown* group = nullptr;
  FLOAT deadband = 0;
  if (FAILED(server->AddGroup(name, FALSE, 1000, 0, nullptr, &deadband, LOCALE_SYSTEM_DEFAULT, &handle,
                              &revised, IID_IUnknown, &group)))
    return 0;
  group->Release();  // the server's list keeps it
  return handle;
}

// One connection per count of existing groups, made on first use and kept
// for the whole run. The inactive groups keep the worker's scans short.
IOPCServer* ServerWithGroups(int64_t existing) {
  static std::map<int64_t, IOPCServer*> servers;
  if (servers.empty()) {
    SetThreadingModel(0);
    InitOrvane(kBenchClassId, 1000);
  }
  IOPCServer*& server = servers[existing];
  if (server != nullptr) return server;
  void* object = nullptr;
  if (orv::Library().classFactory->CreateInstance(nullptr, IID_IOPCServer, &object) != S_OK) return nullptr;
  server = static_cast<IOPCServer*>(object);
  for (int64_t n = 1; n <= existing; ++n) {
    if (AddInactiveGroup(server, NumberedName("Group", n).c_str()) == 0) return nullptr;
  }
  return server;
}

// Arg: existing groups. Each iteration adds `adds` groups (timed) and
// removes them again (not timed), so every iteration starts from the same
// list.
void AddGroups(benchmark::State& state, int adds, bool named) {
  IOPCServer* server = ServerWithGroups(state.range(0));
  if (server == nullptr) {
    state.SkipWithError("no server with its groups");
    return;
  }
  std::vector<std::basic_string<WCHAR>> names;
  for (int i = 0; i < adds; ++i)
    names.push_back(named ? NumberedName("Bench", i) : std::basic_string<WCHAR>());
  std::vector<OPCHANDLE> added(static_cast<size_t>(adds));
  for (auto _ : state) {
    for (int i = 0; i < adds; ++i) added[i] = AddInactiveGroup(server, names[i].c_str());
    state.PauseTiming();
    for (OPCHANDLE handle : added) {
      if (handle == 0 || server->RemoveGroup(handle, TRUE) != S_OK) state.SkipWithError("AddGroup failed");
    }
    state.ResumeTiming();
  }
  state.counters["adds_per_iteration"] = adds;
}

void BM_AddNamedGroup(benchmark::State& state) {
  AddGroups(state, kNamedAddsPerIteration, true);
}
BENCHMARK(BM_AddNamedGroup)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AddUnnamedGroup(benchmark::State& state) {
  AddGroups(state, kUnnamedAddsPerIteration, false);
}
BENCHMARK(BM_AddUnnamedGroup)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_AddNamedGroup/", "BM_AddNamedGroup/0/");
  reporter.Compare("BM_AddUnnamedGroup/", "BM_AddUnnamedGroup/0/");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
