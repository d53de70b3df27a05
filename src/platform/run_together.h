// Independent pieces of one job run at the same time on several threads,
// the caller's among them; the call returns once every piece has run.
//
// The library's threads use it where each piece waits on something outside
// the process (a client in another process answering a call), so that the
// waits overlap instead of adding up. A helper thread is a member of the
// process's multithreaded apartment while it runs a piece (Windows), like
// the thread that asked. Nothing of a helper outlives the call: the library
// may be unloaded as soon as it has returned.
#pragma once

#include <cstddef>

namespace orv {

// At most this many threads run the pieces of one call, the caller's
// included.
constexpr size_t kMaxThreadsTogether = 4;

// Runs piece(context, i) once for every i below `count`, on the calling
// thread and up to kMaxThreadsTogether - 1 helpers, each taking the next
// piece not yet taken. A helper that cannot be had leaves its share to the
// others (at worst the caller runs every piece itself, in order). A piece
// must not throw.
void RunTogether(size_t count, void (*piece)(void* context, size_t index), void* context) noexcept;

}  // namespace orv
