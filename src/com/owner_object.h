// OwnerObject: the one lifetime of an object that owns interface objects
// (the server object, a group, the class factory). Its interface objects
// (OwnedInterface, com_object.h) forward every IUnknown call to it, so it
// keeps one count for all of them.
//
// Two counts, as in Wine's objects that outlive their last Release while
// the system still uses them:
//   - the client count (AddRef/Release). Its hooks run when it rises from 0
//     (OnFirstReference) and when it falls to 0 (OnLastRelease): an owner
//     that clients keep alive takes a hold there, and one that keeps an
//     outer object alive (a group its server object) references that outer
//     object from the first reference to the last release;
//   - internal holds (AddHold/ReleaseHold), taken by the code that uses the
//     object with the global lock released (core/held_objects.h gives the
//     scoped hold and the held list). The last hold frees the object
//     (FreeAtLastHold), and only then; a hold is never taken on an object
//     whose holds have all gone.
//
// Derived names OwnerObject<Derived, Primary> its friend (its destructor is
// private: nothing but the last hold frees it) and hides the hooks it uses:
//   void OnFirstReference() noexcept;
//   void OnLastRelease() noexcept;       // may free the object
//   static void FreeAtLastHold(Derived* object) noexcept;
// QueryInterface stays with Derived, over its interface table.
#pragma once

#include <atomic>

#include "com/com_object.h"
#include "core/held_objects.h"
#include "orvane/platform.h"

namespace orv {

template <class Derived, class Primary = IUnknown>
class OwnerObject : public Primary {
 public:
  OwnerObject(const OwnerObject&) = delete;
  OwnerObject& operator=(const OwnerObject&) = delete;

  STDMETHOD_(ULONG, AddRef)() override {
    const ULONG count = refs_.add();
    if (count == 1) self().OnFirstReference();
    return count;
  }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG remaining = refs_.release();
    if (remaining == 0) self().OnLastRelease();  // nothing of the object is touched after it
    return remaining;
  }
  // The client references (and those of its interface objects).
  ULONG refCount() const noexcept { return refs_.value(); }

  void AddHold() noexcept { holds_.fetch_add(1, std::memory_order_relaxed); }
  // Frees the object (FreeAtLastHold) when this was its last hold.
  void ReleaseHold() noexcept {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) Derived::FreeAtLastHold(&self());
  }

 protected:
  OwnerObject() = default;
  ~OwnerObject() = default;

  // The defaults: the client count keeps nothing alive, and the last hold
  // deletes the object.
  void OnFirstReference() noexcept {}
  void OnLastRelease() noexcept {}
  static void FreeAtLastHold(Derived* object) noexcept { delete object; }

 private:
  Derived& self() noexcept { return static_cast<Derived&>(*this); }

  RefCount refs_;
  std::atomic<LONG> holds_{0};
};

}  // namespace orv
