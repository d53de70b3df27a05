// Internal holds, taken on objects the library uses with the global lock
// released: a hold keeps an object's memory alive, and the object is freed
// by whoever lets go of its last hold. Any type with AddHold() and
// ReleaseHold() is held this way: the owner objects of src/com/
// (com/owner_object.h) and the core's client connections.
//
//   - ScopedHold holds one object until the end of a scope.
//   - HeldObjects is a list taken under the lock (each entry with a hold) and
//     walked after the lock has been released; it lets go of every hold it
//     still has when it goes.
//
// They live here, below src/com/, because the core's walk over the
// connection list uses them and the core never includes src/com/.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace orv {

// A hold on one object until the end of a scope. Declared before the scope's
// lock guard, it frees an object whose other holds went under the lock only
// once the lock has been released: freeing an owner may release a client's
// sinks, and a sink's Release is the client's code.
template <class T>
class ScopedHold {
 public:
  ScopedHold() = default;
  explicit ScopedHold(T& object) noexcept { Take(object); }
  ScopedHold(const ScopedHold&) = delete;
  ScopedHold& operator=(const ScopedHold&) = delete;
  ~ScopedHold() {
    if (object_ != nullptr) object_->ReleaseHold();
  }

  // Holds `object`; a scope holds at most one.
  void Take(T& object) noexcept {
    object.AddHold();
    object_ = &object;
  }
  T* get() const noexcept { return object_; }

 private:
  T* object_ = nullptr;
};

// Objects taken with a hold each, in the order added. Filled under the
// lock, used without it; every hold not let go of yet goes with the list.
template <class T>
class HeldObjects {
 public:
  HeldObjects() = default;
  HeldObjects(const HeldObjects&) = delete;
  HeldObjects& operator=(const HeldObjects&) = delete;
  HeldObjects(HeldObjects&& other) noexcept
      : objects_(std::move(other.objects_)), released_(std::exchange(other.released_, 0)) {
    other.objects_.clear();
  }
  HeldObjects& operator=(HeldObjects&& other) noexcept {
    if (this != &other) {
      ReleaseRest();
      objects_ = std::move(other.objects_);
      released_ = std::exchange(other.released_, 0);
      other.objects_.clear();
    }
    return *this;
  }
  ~HeldObjects() { ReleaseRest(); }

  // Room for `count` objects, so that the adds that follow cannot fail.
  // Throws std::bad_alloc.
  void reserve(size_t count) { objects_.reserve(count); }
  size_t capacity() const noexcept { return objects_.capacity(); }
  // Appends `object` with a hold. Throws std::bad_alloc (beyond the room
  // reserved) with nothing held.
  void add(T& object) {
    objects_.push_back(&object);
    object.AddHold();
  }

  // The held objects, in the order added.
  const std::vector<T*>& objects() const noexcept { return objects_; }
  size_t size() const noexcept { return objects_.size(); }

  // Calls visit(object) for each object in order and lets go of its hold as
  // soon as its visit returns, so an object released meanwhile is freed then
  // and not at the end of the walk. A visit that throws leaves the rest to
  // the list's end.
  template <class Visit>
  void VisitEachAndRelease(Visit&& visit) {
    while (released_ < objects_.size()) {
      T* object = objects_[released_];
      visit(*object);
      ++released_;
      object->ReleaseHold();
    }
  }

 private:
  void ReleaseRest() noexcept {
    while (released_ < objects_.size()) objects_[released_++]->ReleaseHold();
  }

  std::vector<T*> objects_;
  size_t released_ = 0;  // the holds of objects_[0, released_) are let go of
};

}  // namespace orv
