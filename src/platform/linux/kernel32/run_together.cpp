// The helpers are threads of their own, started for the call and joined
// before it returns.
#include "platform/run_together.h"

#include <atomic>
#include <functional>
#include <thread>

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

}  // namespace

void RunTogether(size_t count, void (*piece)(void* context, size_t index), void* context) noexcept {
  SharedRun run;
  run.count = count;
  run.piece = piece;
  run.context = context;
  std::thread helpers[kMaxThreadsTogether - 1];
  size_t helperCount = 0;
  const size_t wanted = count < kMaxThreadsTogether ? (count > 0 ? count - 1 : 0) : kMaxThreadsTogether - 1;
  try {
    for (; helperCount < wanted; ++helperCount) helpers[helperCount] = std::thread(TakePieces, std::ref(run));
  } catch (...) {
    // No further thread: those started and the caller share the pieces.
  }
  TakePieces(run);
  for (size_t i = 0; i < helperCount; ++i) helpers[i].join();
}

}  // namespace orv
