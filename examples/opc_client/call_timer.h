// A bound on every call to the server. A server whose thread does not
// dispatch messages (or is stuck) never answers, and a COM call waits for
// it for ever; the client watches each call it makes from a thread of its
// own and, when one takes longer than the timeout, ends the program with a
// message that names the call and what to do (exit code kExitNoAnswer).
// Waiting for callbacks (watch, events) is not a call and is not bounded.
#pragma once

#include <windows.h>

#include <string>

namespace client {

// Starts the watch with `seconds` per call.
void StartCallTimer(DWORD seconds);

// Explains, when a call did not answer in time, what may be wrong; it runs
// on the timer's thread, so it must not call the server.
using NoAnswerAdvice = std::string (*)(const void* context);

// While one lives, the call it names is bounded: from its start, the
// server has the timeout to answer. Nested, the inner one bounds its call
// and, when it goes, the outer one starts afresh.
class PendingCall {
 public:
  explicit PendingCall(const char* what, NoAnswerAdvice advice = nullptr, const void* context = nullptr);
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall();

 private:
  friend class NotCalling;
  // Watched again, due a full timeout from now.
  void Resume();

  PendingCall* outer_;
  const char* what_;
  NoAnswerAdvice advice_;
  const void* context_;
};

// While one lives, no call is watched (the client waits for callbacks).
class NotCalling {
 public:
  NotCalling();
  NotCalling(const NotCalling&) = delete;
  NotCalling& operator=(const NotCalling&) = delete;
  ~NotCalling();

 private:
  PendingCall* outer_;
};

}  // namespace client
