// The COM object layer (src/com/): the one shape every COM object of Orvane
// takes. It calls the library core and the platform layer only.
//
// This header: QueryInterface over a table, the reference count, interface
// objects that forward IUnknown to their owner, interface objects made on
// first request, and objects with a count of their own.
//
//   - An interface table lists, for each IID an object answers, how to reach
//     the interface; the first entry is the object's identity (IUnknown).
//   - An owner (the server object, a group; its lifetime is OwnerObject,
//     owner_object.h) counts every reference to itself and to its interface
//     objects in one count; each interface object is a short class of its
//     own methods deriving from OwnedInterface, which passes QueryInterface,
//     AddRef and Release on to the owner.
//   - A stand-alone object (an enumerator, a sink record) derives from
//     ComObject, which gives it its own count and frees it at the last
//     Release.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "orvane/platform.h"

namespace orv {

// One row of an interface table: the IID and how to reach the interface on
// `owner`; `get` returns null when the interface object cannot be made.
template <class Owner>
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*get)(Owner& owner);
};

// The entry getter for an interface the owner implements itself.
template <class Owner, class Interface>
IUnknown* SelfAs(Owner& owner) {
  return static_cast<Interface*>(&owner);
}

// QueryInterface over `table`: a null ppv is E_INVALIDARG; otherwise *ppv is
// cleared, and an IID of the table gives its interface with one reference
// added and S_OK. An interface object that cannot be made gives `noObject`
// (E_NOINTERFACE or E_OUTOFMEMORY, as the object's contract says), an IID
// not in the table E_NOINTERFACE.
template <class Owner, size_t N>
HRESULT QueryInterfaceFrom(Owner& owner, const InterfaceEntry<Owner> (&table)[N], REFIID riid, void** ppv,
                           HRESULT noObject = E_NOINTERFACE) noexcept {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  for (const InterfaceEntry<Owner>& entry : table) {
    if (!IsEqualIID(riid, *entry.iid)) continue;
    IUnknown* object = entry.get(owner);
    if (object == nullptr) return noObject;
    object->AddRef();
    *ppv = object;
    return S_OK;
  }
  return E_NOINTERFACE;
}

// A COM reference count, changed atomically.
class RefCount {
 public:
  ULONG add() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG release() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  ULONG value() const noexcept { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<ULONG> count_{0};
};

// An interface object without a count of its own: every IUnknown call goes to
// the owner, so all of an owner's interfaces share its count and each can
// reach every other.
template <class Owner, class Interface>
class OwnedInterface : public Interface {
 public:
  explicit OwnedInterface(Owner& owner) noexcept : owner_(owner) {}
  OwnedInterface(const OwnedInterface&) = delete;
  OwnedInterface& operator=(const OwnedInterface&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return owner_.QueryInterface(riid, ppv); }
  STDMETHOD_(ULONG, AddRef)() override { return owner_.AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return owner_.Release(); }

  Owner& owner() const noexcept { return owner_; }

 protected:
  ~OwnedInterface() = default;

 private:
  Owner& owner_;
};

// The place an owner keeps one interface object, made on the first request
// and kept until the owner goes. Two threads asking at once get the same
// object: the loser of the race discards its own.
template <class Object>
class InterfaceSlot {
 public:
  InterfaceSlot() = default;
  InterfaceSlot(const InterfaceSlot&) = delete;
  InterfaceSlot& operator=(const InterfaceSlot&) = delete;
  ~InterfaceSlot() { delete object_.load(std::memory_order_acquire); }

  // The object, made with `owner` when there is none yet; null when no memory.
  template <class Owner>
  Object* get(Owner& owner) noexcept {
    Object* object = object_.load(std::memory_order_acquire);
    if (object != nullptr) return object;
    Object* made = new (std::nothrow) Object(owner);
    if (made == nullptr) return nullptr;
    if (object_.compare_exchange_strong(object, made, std::memory_order_acq_rel)) return made;
    delete made;
    return object;
  }

  // The object if it was made, else null.
  Object* existing() const noexcept { return object_.load(std::memory_order_acquire); }

  // Destroys the object now (the owner's destruction order).
  void reset() noexcept { delete object_.exchange(nullptr, std::memory_order_acq_rel); }

 private:
  std::atomic<Object*> object_{nullptr};
};

// The entry getter for an interface object kept in an InterfaceSlot member.
template <class Owner, class Object, InterfaceSlot<Object> Owner::*slot>
IUnknown* MadeOnRequest(Owner& owner) {
  return (owner.*slot).get(owner);
}

// A stand-alone COM object with a count of its own, freed by its last
// Release. `Derived` supplies `static const InterfaceEntry<Derived>
// kInterfaces[N]` (declared with its size, so the table is complete where the
// template uses it); `Primary` is the interface the object is reached by
// first.
template <class Derived, class Primary>
class ComObject : public Primary {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryInterfaceFrom(static_cast<Derived&>(*this), Derived::kInterfaces, riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override { return refs_.add(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG remaining = refs_.release();
    if (remaining == 0) delete static_cast<Derived*>(this);
    return remaining;
  }

 protected:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  ~ComObject() = default;

 private:
  RefCount refs_;
};

}  // namespace orv
