// The one enumerator shape: a snapshot list of elements, a cursor, and the
// Skip, Reset and Clone every IEnumXxx has. Each enumerator class derives
// from ListEnumerator and writes only its Next, which starts with
// BeginNext to decide the outcome before anything is written and ends with
// EndNext, so every Next answers by one rule: S_OK when all celt elements
// were handed out, S_FALSE when fewer (none at the end), the count always
// written.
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
  // All or nothing: S_FALSE, with the cursor unchanged, when cursor + celt
  // reaches the end of the list or beyond (so S_FALSE always means nothing
  // was skipped, and no celt wraps the cursor round); otherwise the cursor
  // moves by celt, S_OK.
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

  // Next's common start. First *pceltFetched (when given) is set to 0, so
  // that every outcome leaves a count the client can read. Then, in order:
  // no room for the elements (`haveElements` false) is E_INVALIDARG; a null
  // pceltFetched with celt other than 1 is E_POINTER (checked before or
  // after the empty list, as `check` says: COM's convention lets only a
  // caller that asks for one element go without the count, and E_POINTER is
  // the answer every enumerator here gives to a null out-pointer it needs);
  // an empty list or a cursor at the end is S_FALSE, whatever celt. Otherwise
  // S_OK with the range to hand out (empty when celt is 0: nothing is
  // written then; never more than is left, so a huge celt costs nothing) and
  // the cursor moved past it; the caller writes the range and ends with
  // EndNext. Called with the mutex held (see NextLock).
  HRESULT BeginNext(ULONG celt, bool haveElements, ULONG* pceltFetched, NullFetchedCheck check,
                    NextRange* range) {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    if (!haveElements) return E_INVALIDARG;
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

  // Next's result once the range is handed out: its size in *pceltFetched,
  // and S_OK only when that is all celt asked for, otherwise S_FALSE. COM's
  // stub for a client in another process reads S_OK as "celt elements" and
  // would send the slots never written as well.
  static HRESULT EndNext(ULONG celt, const NextRange& range, ULONG* pceltFetched) {
    if (pceltFetched != nullptr) *pceltFetched = static_cast<ULONG>(range.count);
    return range.count == celt ? S_OK : S_FALSE;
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
