// One IAdviseSink place of the data object: empty, or holding what a client's
// object answered for IAdviseSink.
//
// A send takes the sink through Acquire, which hands out a reference of the
// caller's own, so a DUnadvise or the data object's destruction on another
// thread meanwhile only drops the slot's reference, never the one a call is
// using. As for the connection points, a sink received in a single-threaded
// apartment is registered for calls from any thread (a client in another
// process is reached from the library's own threads too).
#pragma once

#include <mutex>

#include "com/com_ptr.h"
#include "orvane/platform.h"

namespace orv {

class AdviseSinkSlot {
 public:
  AdviseSinkSlot() = default;
  AdviseSinkSlot(const AdviseSinkSlot&) = delete;
  AdviseSinkSlot& operator=(const AdviseSinkSlot&) = delete;
  // Releases a sink still held.
  ~AdviseSinkSlot();

  // Holds what `sink` answers for IAdviseSink: CONNECT_E_ADVISELIMIT while
  // one is held, the query's error when it fails. The client's
  // QueryInterface runs without the slot's mutex.
  HRESULT Set(IUnknown* sink);
  // Releases the sink; false when none was held.
  bool Clear();
  // The sink with a reference for the caller, usable on the calling thread,
  // or null.
  ComPtr<IAdviseSink> Acquire() const;
  bool IsSet() const;

 private:
  mutable std::mutex mutex_;  // guards sink_ and anyThread_
  IAdviseSink* sink_ = nullptr;
  DWORD anyThread_ = 0;  // the any-thread registration, 0 for none
};

}  // namespace orv
