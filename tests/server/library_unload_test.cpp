// Unloading the library while it serves. Windows runs the unload (and the
// teardown with it) under the loader's lock, which every ending thread has to
// take; a teardown that waits for the end of one of its threads there never
// returns. The test loads orvane.dll next to this program, starts serving,
// and unloads it again, on a thread of its own so that a hang is seen within
// a bound.
//
// Windows only: Linux's dlclose holds no lock that an ending thread needs.
#include <gtest/gtest.h>

#include "orvane/platform.h"

#ifdef _WIN32

#include "support/library_unload.h"

namespace {

constexpr CLSID kUnloadClassId = {
    0x2D84B6F1, 0x0C53, 0x4A97, {0xB1, 0x6E, 0x47, 0x3A, 0x9C, 0x5D, 0x20, 0x8E}};
constexpr DWORD kFreeModel = 0;  // COINIT_MULTITHREADED

using SetThreadingModelProc = BOOL (*)(DWORD);
using InitOrvaneBProc = BOOL (*)(const CLSID*, DWORD);
using UninitOrvaneProc = BOOL (*)(void);

using orv::test::Export;

struct UnloadCase {
  const char* name;
  bool uninitialiseFirst;
};

struct UnloadRun {
  UnloadCase unloadCase;
  bool loaded = false;
  bool initialised = false;
  bool freed = false;
};

DWORD WINAPI LoadServeAndUnload(void* arg) {
  auto* run = static_cast<UnloadRun*>(arg);
  HMODULE library = LoadLibraryA("orvane.dll");
  if (library == nullptr) return 1;
  run->loaded = true;
  auto setThreadingModel = Export<SetThreadingModelProc>(library, "SetThreadingModel");
  auto initOrvaneB = Export<InitOrvaneBProc>(library, "InitOrvaneB");
  auto uninitOrvane = Export<UninitOrvaneProc>(library, "UninitOrvane");
  if (setThreadingModel == nullptr || initOrvaneB == nullptr || uninitOrvane == nullptr) return 1;
  setThreadingModel(kFreeModel);
  run->initialised = initOrvaneB(&kUnloadClassId, 10) != FALSE;
  if (run->unloadCase.uninitialiseFirst) uninitOrvane();
  run->freed = FreeLibrary(library) != FALSE;
  return 0;
}

class LibraryUnloadTest : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(LibraryUnloadTest, FreeLibraryReturnsWhileTheFreeThreadedTickRuns) {
  UnloadRun run{GetParam()};
  ASSERT_NO_FATAL_FAILURE(orv::test::RunUnloadWithinBound(LoadServeAndUnload, &run));
  ASSERT_TRUE(run.loaded) << "orvane.dll is built next to this program";
  EXPECT_TRUE(run.initialised);
  EXPECT_TRUE(run.freed);
}

INSTANTIATE_TEST_SUITE_P(Serving, LibraryUnloadTest,
                         ::testing::Values(UnloadCase{"WhileInitialised", false},
                                           UnloadCase{"AfterUninitOrvane", true}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

#endif
