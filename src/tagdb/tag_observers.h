// The client items that follow a tag. Each tag keeps the list of observers
// that refer to it, so an update reaches exactly the items of that tag, at a
// cost proportional to their number and independent of every other item of
// every client. The tag database knows observers only through this
// interface; the group code implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv {

class CProcessTag;

class TagObserver {
 public:
  // The tag's value, quality and timestamp have just been stored. Global
  // lock held; must not throw.
  virtual void OnTagUpdated(const CProcessTag& tag) noexcept = 0;
  // The tag is being destroyed (RemoveTag, or the address space cleared): the
  // observer has already been detached. `tag` is still whole during the call
  // (its name can be copied) and must not be referred to afterwards. Global
  // lock held; must not throw.
  virtual void OnTagRemoved(const CProcessTag& tag) noexcept = 0;

 protected:
  TagObserver() = default;
  TagObserver(const TagObserver&) = default;
  TagObserver& operator=(const TagObserver&) = default;
  ~TagObserver() = default;

 private:
  friend class TagObserverList;
  uint32_t slot_ = 0;  // position in the tag's list, for removal in O(1)
};

// The observers of one tag, in no particular order. It is one word wide: no
// observer (most tags), the one observer itself (a tag that one item
// follows needs no allocation), or, with bit 0 set, a heap list of several.
class TagObserverList {
 public:
  TagObserverList() = default;
  TagObserverList(const TagObserverList&) = delete;
  TagObserverList& operator=(const TagObserverList&) = delete;
  ~TagObserverList() { delete many(); }

  bool empty() const { return bits_ == 0; }
  size_t size() const {
    if (bits_ == 0) return 0;
    return isMany() ? many()->size() : 1;
  }

  // Adds an observer that is in no list. Throws std::bad_alloc with the list
  // unchanged when memory runs out.
  void attach(TagObserver& observer) {
    if (bits_ == 0) {
      observer.slot_ = 0;
      bits_ = reinterpret_cast<uintptr_t>(&observer);
      return;
    }
    if (!isMany()) {
      auto* list = new std::vector<TagObserver*>{single(), &observer};
      observer.slot_ = 1;
      bits_ = reinterpret_cast<uintptr_t>(list) | kManyBit;
      return;
    }
    std::vector<TagObserver*>& list = *many();
    list.push_back(&observer);
    observer.slot_ = static_cast<uint32_t>(list.size() - 1);
  }

  // Removes an observer of this list: the last one takes its place. A list
  // left with one observer goes back to holding it inline.
  void detach(TagObserver& observer) noexcept {
    if (!isMany()) {
      bits_ = 0;
      return;
    }
    std::vector<TagObserver*>& list = *many();
    TagObserver* last = list.back();
    list[observer.slot_] = last;
    last->slot_ = observer.slot_;
    list.pop_back();
    if (list.size() == 1) {
      TagObserver* remaining = list.front();
      delete many();
      remaining->slot_ = 0;
      bits_ = reinterpret_cast<uintptr_t>(remaining);
    }
  }

  void notifyUpdated(const CProcessTag& tag) const noexcept {
    if (bits_ == 0) return;
    if (!isMany()) {
      single()->OnTagUpdated(tag);
      return;
    }
    for (TagObserver* observer : *many()) observer->OnTagUpdated(tag);
  }

  // Empties the list, telling every observer that `tag` (the list's owner)
  // is going.
  void detachAllRemoved(const CProcessTag& tag) noexcept {
    const uintptr_t bits = bits_;
    bits_ = 0;
    if (bits == 0) return;
    if ((bits & kManyBit) == 0) {
      reinterpret_cast<TagObserver*>(bits)->OnTagRemoved(tag);
      return;
    }
    auto* list = reinterpret_cast<std::vector<TagObserver*>*>(bits & ~kManyBit);
    for (TagObserver* observer : *list) observer->OnTagRemoved(tag);
    delete list;
  }

 private:
  // Observers and vectors are at least pointer-aligned, so bit 0 is free.
  static constexpr uintptr_t kManyBit = 1;

  bool isMany() const { return (bits_ & kManyBit) != 0; }
  TagObserver* single() const { return reinterpret_cast<TagObserver*>(bits_); }
  std::vector<TagObserver*>* many() const {
    return isMany() ? reinterpret_cast<std::vector<TagObserver*>*>(bits_ & ~kManyBit) : nullptr;
  }

  uintptr_t bits_ = 0;
};

}  // namespace orv
