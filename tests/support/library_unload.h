// For tests that load orvane.dll, make it work and unload it again. Windows
// runs the unload under the loader's lock, which every ending thread has to
// take, so a teardown that waits there for one of its threads never returns;
// the run goes on a thread of its own so that a hang is seen within a bound.
// Windows only.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "orvane/platform.h"

namespace orv::test {

// The library's exported function `name`, as a `Proc`.
template <typename Proc>
Proc Export(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Runs `loadAndUnload(run)` on a thread of its own and waits for it, bounded.
// Call it under ASSERT_NO_FATAL_FAILURE.
inline void RunUnloadWithinBound(LPTHREAD_START_ROUTINE loadAndUnload, void* run) {
  HANDLE thread = CreateThread(nullptr, 0, loadAndUnload, run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  const DWORD waited = WaitForSingleObject(thread, 30000);
  if (waited != WAIT_OBJECT_0) {
    ADD_FAILURE() << "FreeLibrary did not return";
    // The stuck unload holds the loader's lock, so this process could not
    // even exit: end it here, with the failure reported.
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
  }
  CloseHandle(thread);
}

}  // namespace orv::test
