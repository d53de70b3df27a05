// The helpers are callbacks of the process's default thread pool. Each
// signals its own event once its callback has returned (the pool does it,
// after the last instruction of the library's code), and the caller waits
// for every one of them.
#include "platform/run_together.h"

#include <atomic>

#include "orvane/platform.h"
#include "platform/any_thread_interface.h"

namespace orv {
namespace {

struct SharedRun {
  size_t count = 0;
  void (*piece)(void*, size_t) = nullptr;
  void* context = nullptr;
  std::atomic<size_t> next{0};
};

void TakePieces(SharedRun& run) noexcept {
  for (size_t index = run.next.fetch_add(1); index < run.count; index = run.next.fetch_add(1))
    run.piece(run.context, index);
}

struct Helper {
  SharedRun* run = nullptr;
  HANDLE done = nullptr;
};

void CALLBACK HelperMain(PTP_CALLBACK_INSTANCE instance, void* arg) {
  Helper& helper = *static_cast<Helper*>(arg);
  SetEventWhenCallbackReturns(instance, helper.done);
  ThreadComMembership com;
  TakePieces(*helper.run);
}

}  // namespace

void RunTogether(size_t count, void (*piece)(void* context, size_t index), void* context) noexcept {
  SharedRun run;
  run.count = count;
  run.piece = piece;
  run.context = context;
  Helper helpers[kMaxThreadsTogether - 1];
  HANDLE started[kMaxThreadsTogether - 1] = {};
  size_t helperCount = 0;
  const size_t wanted = count < kMaxThreadsTogether ? (count > 0 ? count - 1 : 0) : kMaxThreadsTogether - 1;
  for (size_t i = 0; i < wanted; ++i) {
    Helper& helper = helpers[helperCount];
    helper.run = &run;
    helper.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (helper.done == nullptr) break;
    if (!TrySubmitThreadpoolCallback(HelperMain, &helper, nullptr)) {
      CloseHandle(helper.done);
      break;
    }
    started[helperCount++] = helper.done;
  }
  TakePieces(run);
  if (helperCount == 0) return;
  WaitForMultipleObjects(static_cast<DWORD>(helperCount), started, TRUE, INFINITE);
  for (size_t i = 0; i < helperCount; ++i) CloseHandle(started[i]);
}

}  // namespace orv
