// The client items that follow a tag. Each tag keeps the list of observers
// that refer to it, so an update reaches exactly the items of that tag, at a
// cost proportional to their number and independent of every other item of
// every client. The tag database knows observers only through this
// interface; the group code implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orv {

class CProcessTag;

class TagObserver {
 public:
  // The tag's value, quality and timestamp have just been stored. Global
  // lock held; must not throw.
  virtual void OnTagUpdated(const CProcessTag& tag) noexcept = 0;
  // The tag is being destroyed (RemoveTag, or the address space cleared): the
  // observer has already been detached and must not refer to the tag again.
  // Global lock held; must not throw.
  virtual void OnTagRemoved() noexcept = 0;

 protected:
  TagObserver() = default;
  TagObserver(const TagObserver&) = default;
  TagObserver& operator=(const TagObserver&) = default;
  ~TagObserver() = default;

 private:
  friend class TagObserverList;
  uint32_t slot_ = 0;  // position in the tag's list, for removal in O(1)
};

// The observers of one tag, in no particular order. Empty tags (most of them)
// pay one pointer; the list is allocated with the first observer.
class TagObserverList {
 public:
  TagObserverList() = default;
  TagObserverList(const TagObserverList&) = delete;
  TagObserverList& operator=(const TagObserverList&) = delete;

  bool empty() const { return list_ == nullptr || list_->empty(); }
  size_t size() const { return list_ == nullptr ? 0 : list_->size(); }

  // Adds an observer that is in no list. Throws std::bad_alloc with the list
  // unchanged when memory runs out.
  void attach(TagObserver& observer) {
    if (list_ == nullptr) list_ = std::make_unique<std::vector<TagObserver*>>();
    list_->push_back(&observer);
    observer.slot_ = static_cast<uint32_t>(list_->size() - 1);
  }

  // Removes an observer of this list: the last one takes its place.
  void detach(TagObserver& observer) noexcept {
    std::vector<TagObserver*>& list = *list_;
    TagObserver* last = list.back();
    list[observer.slot_] = last;
    last->slot_ = observer.slot_;
    list.pop_back();
  }

  void notifyUpdated(const CProcessTag& tag) const noexcept {
    if (list_ == nullptr) return;
    for (TagObserver* observer : *list_) observer->OnTagUpdated(tag);
  }

  // Empties the list, telling every observer that the tag is going.
  void detachAllRemoved() noexcept {
    if (list_ == nullptr) return;
    std::unique_ptr<std::vector<TagObserver*>> list = std::move(list_);
    for (TagObserver* observer : *list) observer->OnTagRemoved();
  }

 private:
  std::unique_ptr<std::vector<TagObserver*>> list_;
};

}  // namespace orv
