// The installed event-callback object (CQzAExCallback, orvane/orvane_events.h):
// the object every event-server query and every subscription-management call
// is handed to.
#pragma once

#include <memory>

#include "core/boundary.h"
#include "orvane/orvane_events.h"
#include "platform/mutex.h"

namespace orv {

// A reference to the installed object for the length of one client call.
// The object is destroyed (through its Destroy slot) when the last reference
// goes, so replacing it never destroys an object a call is still inside.
using EventCallback = std::shared_ptr<CQzAExCallback>;

class EventCallbackHolder {
 public:
  // Installs the library's own default object.
  EventCallbackHolder();
  EventCallbackHolder(const EventCallbackHolder&) = delete;
  EventCallbackHolder& operator=(const EventCallbackHolder&) = delete;

  // The installed object, or null when none is installed.
  EventCallback current() const;

  // Installs `object` (null: none). The replaced object goes when no call is
  // inside it; installing the installed object again changes nothing. False
  // when memory runs out: `object` is destroyed and the installed one stays.
  bool install(CQzAExCallback* object) noexcept;
  // Installs a new object of the library's own (as at load). False when
  // memory runs out.
  bool installBuiltIn() noexcept;
  // True while the installed object is the library's own, which keeps every
  // subscription's state in the subscription.
  bool builtInInstalled() const;

 private:
  mutable Mutex mutex_;
  EventCallback installed_ ORV_GUARDED_BY(mutex_);
  bool builtIn_ ORV_GUARDED_BY(mutex_) = false;
};

// Hands one client call to the installed object, which `call` receives:
// E_NOTIMPL when none is installed. The object stays alive until the call
// returns, whatever SetAEServerCallback does meanwhile; an exception it
// throws does not cross the COM method (E_OUTOFMEMORY or E_FAIL).
template <typename Call>
HRESULT CallInstalled(const EventCallbackHolder& holder, Call&& call) noexcept {
  return ComBoundary([&]() -> HRESULT {
    const EventCallback callback = holder.current();
    if (!callback) return E_NOTIMPL;
    return call(*callback);
  });
}

// The status the default object reports (GetAEServerStatus): the library's
// start time, now, `lastUpdateTime`, OPCAE_STATUS_RUNNING, the version
// SetServerVersion set (0.0.0 until then) and a copy of the vendor text, all in task memory.
HRESULT DefaultEventServerStatus(FILETIME lastUpdateTime, OPCEVENTSERVERSTATUS** status) noexcept;

}  // namespace orv
