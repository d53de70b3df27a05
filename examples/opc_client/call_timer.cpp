/*
 * A background thread checks one shared record every 100 ms and ends the process when the call
 * recorded there is overdue. Constructing a PendingCall saves the record's current call as its
 * outer one and puts itself there; destroying it restores the outer call with a fresh deadline, or
 * empties the record. NotCalling empties the record in the same way for a wait. The objects must
 * therefore end in the reverse order of their creation, as locals do.
 */
#include "call_timer.h"

#include <cstdio>
#include <mutex>

#include "outcome.h"

namespace client {
namespace {

// What the timer watches: the innermost pending call and when it is due.
struct Watched {
  std::mutex lock;
  PendingCall* call = nullptr;
  const char* what = nullptr;
  NoAnswerAdvice advice = nullptr;
  const void* context = nullptr;
  ULONGLONG due = 0;
  DWORD seconds = 0;
};
Watched watched;

constexpr DWORD kCheckPeriodMs = 100;

void EndWithoutAnswer(const char* what, NoAnswerAdvice advice, const void* context, DWORD seconds) {
  const std::string why = advice != nullptr ? advice(context) : std::string();
  // TerminateProcess does not flush C streams, so results already printed would be lost without
  // this.
  std::fflush(stdout);
  std::fprintf(stderr, "opc_client: %s: no answer from the server within %lu s\n", what,
               static_cast<unsigned long>(seconds));
  if (!why.empty()) {
    std::fprintf(stderr, "opc_client: %s\n", why.c_str());
  } else {
    std::fprintf(stderr,
                 "opc_client: the server program may be busy or stuck, or its thread does not dispatch "
                 "messages (a host in the apartment model needs a message loop); try again, or give it "
                 "longer with --timeout <seconds>\n");
  }
  std::fflush(stderr);
  // The call is still waiting on the main thread: the process ends here,
  // without unwinding COM (which would wait for that call).
  TerminateProcess(GetCurrentProcess(), kExitNoAnswer);
}

DWORD WINAPI WatchCalls(void*) {
  for (;;) {
    Sleep(kCheckPeriodMs);
    const char* what = nullptr;
    NoAnswerAdvice advice = nullptr;
    const void* context = nullptr;
    DWORD seconds = 0;
    {
      std::lock_guard<std::mutex> held(watched.lock);
      // A null `what` means nothing is watched. The `continue` also releases the lock, so new
      // calls can register during the sleep.
      if (watched.what == nullptr || GetTickCount64() < watched.due) continue;
      what = watched.what;
      advice = watched.advice;
      context = watched.context;
      seconds = watched.seconds;
    }
    EndWithoutAnswer(what, advice, context, seconds);
  }
}

// Makes `call` (or none) the watched one, due a full timeout from now.
void Watch(PendingCall* call, const char* what, NoAnswerAdvice advice, const void* context) {
  std::lock_guard<std::mutex> held(watched.lock);
  watched.call = call;
  watched.what = what;
  watched.advice = advice;
  watched.context = context;
  // Widened before multiplying, so a large timeout cannot overflow 32 bits; 15 seconds gives now +
  // 15000.
  watched.due = GetTickCount64() + static_cast<ULONGLONG>(watched.seconds) * 1000;
}

}  // namespace

void StartCallTimer(DWORD seconds) {
  {
    std::lock_guard<std::mutex> held(watched.lock);
    // Must be set before the first PendingCall: Watch computes the deadline from it, and with 0 a
    // call is due at once.
    watched.seconds = seconds;
  }
  const HANDLE thread = CreateThread(nullptr, 0, WatchCalls, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

PendingCall::PendingCall(const char* what, NoAnswerAdvice advice, const void* context)
    : what_(what), advice_(advice), context_(context) {
  {
    std::lock_guard<std::mutex> held(watched.lock);
    // Read before Watch replaces it. In a Ping during Connection::Wait this is null, since
    // NotCalling emptied the record, so the ping's end leaves nothing watched.
    outer_ = watched.call;
  }
  Watch(this, what, advice, context);
}

PendingCall::~PendingCall() {
  if (outer_ != nullptr) {
    outer_->Resume();
  } else {
    Watch(nullptr, nullptr, nullptr, nullptr);
  }
}

void PendingCall::Resume() {
  Watch(this, what_, advice_, context_);
}

NotCalling::NotCalling() {
  {
    std::lock_guard<std::mutex> held(watched.lock);
    outer_ = watched.call;
  }
  Watch(nullptr, nullptr, nullptr, nullptr);
}

NotCalling::~NotCalling() {
  if (outer_ != nullptr) outer_->Resume();
}

}  // namespace client
