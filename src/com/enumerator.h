// The one enumerator shape: a snapshot list of elements, a cursor, and the
// Skip, Reset and Clone every IEnumXxx has. Each enumerator class derives
// from ListEnumerator and writes only its Next, which starts with
// BeginNext to decide the outcome before anything is written.
//
// The enumerator holds its own copies (strings, item records, counted
// interface pointers), so a client iterates without the global lock.
#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "com/com_object.h"

namespace orv {

// Where a null pceltFetched with celt other than 1 is checked: some
// enumerators answer S_FALSE for an empty list before looking at it.
enum class NullFetchedCheck { kAfterEmptyList, kFirst };

// The range Next hands out: elements [first, first + count).
struct NextRange {
  size_t first = 0;
  size_t count = 0;
};

template <class Derived, class Interface, class Element>
class ListEnumerator : public ComObject<Derived, Interface> {
 public:
  // S_FALSE, with the cursor unchanged, when cursor + celt reaches the end
  // of the list or beyond; otherwise the cursor moves by celt, S_OK.
  STDMETHOD(Skip)(ULONG celt) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (static_cast<unsigned long long>(cursor_) + celt >= elements_.size()) return S_FALSE;
    cursor_ += celt;
    return S_OK;
  }

  STDMETHOD(Reset)() override {
    std::lock_guard<std::mutex> hold(mutex_);
    cursor_ = 0;
    return S_OK;
  }

  // A new enumerator with copies of every element and the same cursor, with
  // one reference for the caller.
  STDMETHOD(Clone)(Interface** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    try {
      std::lock_guard<std::mutex> hold(mutex_);
      auto* clone = new Derived(static_cast<const Derived&>(*this));
      clone->elements_ = elements_;
      clone->cursor_ = cursor_;
      clone->AddRef();
      *ppEnum = clone;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  // Appends an element while the enumerator is being filled (before a client
  // sees it). Throws std::bad_alloc when memory runs out.
  void Append(Element element) { elements_.push_back(std::move(element)); }
  size_t size() const { return elements_.size(); }

 protected:
  ListEnumerator() = default;
  // Copies nothing of the list: Clone copies it under the source's mutex.
  ListEnumerator(const ListEnumerator&) : ComObject<Derived, Interface>() {}
  ~ListEnumerator() = default;

  // Next's common checks, in the order `check` names: an empty list or a
  // cursor at the end is S_FALSE, a null pceltFetched with celt other than 1
  // is E_POINTER. Otherwise S_OK with the range to hand out (empty when celt
  // is 0: nothing is written then) and the cursor moved past it; the caller
  // writes the range and *pceltFetched. Called with the mutex held (see
  // NextLock).
  HRESULT BeginNext(ULONG celt, const ULONG* pceltFetched, NullFetchedCheck check, NextRange* range) {
    const bool nullFetched = pceltFetched == nullptr && celt != 1;
    if (check == NullFetchedCheck::kFirst && nullFetched) return E_POINTER;
    if (elements_.empty()) return S_FALSE;
    if (nullFetched) return E_POINTER;
    if (static_cast<size_t>(cursor_) >= elements_.size()) return S_FALSE;
    range->first = static_cast<size_t>(cursor_);
    range->count = std::min<size_t>(celt, elements_.size() - range->first);
    cursor_ += static_cast<LONG>(range->count);
    return S_OK;
  }

  // Puts the cursor back where it was before BeginNext gave `range` (a Next
  // that could not hand its elements out).
  void Rewind(const NextRange& range) { cursor_ = static_cast<LONG>(range.first); }

  // Next holds this for its whole call.
  std::unique_lock<std::mutex> NextLock() { return std::unique_lock<std::mutex>(mutex_); }
  const Element& at(size_t index) const { return elements_[index]; }

 private:
  std::mutex mutex_;
  std::vector<Element> elements_;
  LONG cursor_ = 0;
};

}  // namespace orv
