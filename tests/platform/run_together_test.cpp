// RunTogether: every piece runs exactly once, several at once when there
// are enough, and the call returns only after the last one.
#include "platform/run_together.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvane/platform.h"

namespace {

struct Pieces {
  std::vector<std::atomic<int>> runs;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  explicit Pieces(size_t count) : runs(count) {}
};

// Each piece stays a little, so that pieces that can overlap do.
void Piece(void* context, size_t index) noexcept {
  auto& pieces = *static_cast<Pieces*>(context);
  const int now = pieces.running.fetch_add(1) + 1;
  int most = pieces.mostAtOnce.load();
  while (now > most && !pieces.mostAtOnce.compare_exchange_weak(most, now)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pieces.runs[index].fetch_add(1);
  pieces.running.fetch_sub(1);
}

TEST(RunTogether, RunsEveryPieceOnceAndReturnsAfterTheLast) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, orv::kMaxThreadsTogether, size_t{25}}) {
    SCOPED_TRACE(count);
    Pieces pieces(count);
    orv::RunTogether(count, Piece, &pieces);
    EXPECT_EQ(pieces.running.load(), 0);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(pieces.runs[i].load(), 1) << "piece " << i;
    EXPECT_LE(pieces.mostAtOnce.load(), static_cast<int>(orv::kMaxThreadsTogether));
  }
}

TEST(RunTogether, PiecesOverlap) {
  Pieces pieces(8);
  orv::RunTogether(8, Piece, &pieces);
  EXPECT_GT(pieces.mostAtOnce.load(), 1);
}

}  // namespace
