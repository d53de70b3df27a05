#include "events/event_callback.h"

#include <new>
#include <utility>

#include "core/library_state.h"
#include "core/task_memory.h"
#include "events/builtin_callback.h"

namespace orv {
namespace {

// The library owns every installed object; it is destroyed through slot 0, in
// code the object's own compiler emitted.
EventCallback Own(CQzAExCallback* object) {
  if (object == nullptr) return nullptr;
  return EventCallback(object, [](CQzAExCallback* owned) { owned->Destroy(); });
}

}  // namespace

EventCallbackHolder::EventCallbackHolder() {
  // Without memory for it, no default object: every query answers E_NOTIMPL.
  installBuiltIn();
}

bool EventCallbackHolder::installBuiltIn() noexcept {
  auto* object = new (std::nothrow) BuiltInEventCallback;
  if (object == nullptr || !install(object)) return false;
  MutexLock hold(mutex_);
  builtIn_ = installed_.get() == object;
  return true;
}

bool EventCallbackHolder::builtInInstalled() const {
  MutexLock hold(mutex_);
  return builtIn_;
}

EventCallback EventCallbackHolder::current() const {
  MutexLock hold(mutex_);
  return installed_;
}

bool EventCallbackHolder::install(CQzAExCallback* object) noexcept {
  EventCallback replaced;
  try {
    {
      MutexLock hold(mutex_);
      if (installed_.get() == object) return true;
    }
    // Made outside the lock: on failure the shared pointer destroys `object`.
    EventCallback owned = Own(object);
    MutexLock hold(mutex_);
    replaced = std::exchange(installed_, std::move(owned));
    builtIn_ = false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // `replaced` goes here, outside the lock: its Destroy is the host's code.
  return true;
}

HRESULT DefaultEventServerStatus(FILETIME lastUpdateTime, OPCEVENTSERVERSTATUS** status) noexcept {
  if (status == nullptr) return E_INVALIDARG;
  *status = nullptr;
  LibraryState& state = Library();
  auto* record = static_cast<OPCEVENTSERVERSTATUS*>(AllocTaskMemory(sizeof(OPCEVENTSERVERSTATUS)));
  if (record == nullptr) return E_OUTOFMEMORY;
  {
    LockGuard guard(state.lock);
    record->ftStartTime = state.startTime;
    record->szVendorInfo = DuplicateWideString(state.vendorInfo.c_str(), true);
    record->wMajorVersion = state.serverVersion.major;
    record->wMinorVersion = state.serverVersion.minor;
    record->wBuildNumber = state.serverVersion.build;
  }
  if (record->szVendorInfo == nullptr) {
    FreeTaskMemory(record);
    return E_OUTOFMEMORY;
  }
  CoFileTimeNow(&record->ftCurrentTime);
  record->ftLastUpdateTime = lastUpdateTime;
  record->dwServerState = OPCAE_STATUS_RUNNING;
  *status = record;
  return S_OK;
}

}  // namespace orv
