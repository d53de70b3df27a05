// A client's IOPCDataCallback for tests: records every call with copies of
// its arguments, answers `result`, and runs `onDataChange` inside
// OnDataChange (a client calling back into the server from its callback).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "orvane/opc.h"

namespace orv::test {

// Copying an item copies the VARIANT's bits, not the string or array behind it, so just one of the
// copies may be cleared. `value` has no initializer and needs VariantInit before use.
struct CallbackItem {
  OPCHANDLE clientHandle = 0;
  VARIANT value;
  WORD quality = 0;
  FILETIME timestamp{};
  HRESULT error = S_OK;
};

enum class CallbackKind { kDataChange, kReadComplete, kWriteComplete, kCancelComplete };

// One call as it arrived. Fields that a kind of call does not supply keep a neutral S_OK or an
// empty item list.
struct CallbackRecord {
  CallbackKind kind;
  DWORD transactionId = 0;
  OPCHANDLE group = 0;
  HRESULT masterQuality = S_OK;
  HRESULT masterError = S_OK;
  std::vector<CallbackItem> items;
};

class DataCallbackSink final : public IOPCDataCallback {
 public:
  // Frees the value copies made in Record. It takes no lock, so no callback may still be running
  // when the sink is destroyed.
  ~DataCallbackSink() {
    for (CallbackRecord& record : records_) {
      for (CallbackItem& item : record.items) VariantClear(&item.value);
    }
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      AddRef();
      *ppv = static_cast<IOPCDataCallback*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return otherInterfaces;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Never deletes the sink: its lifetime belongs to the test that declared it, and the count is
  // there to be checked. The hook runs before the decrement, so it still sees the old count.
  STDMETHOD_(ULONG, Release)() override {
    if (onRelease) onRelease();
    return --refs;
  }

  STDMETHOD(OnDataChange)
  (DWORD transactionId, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError, DWORD count,
   OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* timestamps, HRESULT* errors) override {
    Record(CallbackKind::kDataChange, transactionId, group, masterQuality, masterError, count, handles,
           values, qualities, timestamps, errors);
    // Runs after the record is stored and the mutex released, so the hook can call count() and
    // find this call included. `result` is read afterwards, so the hook can still choose this
    // call's answer.
    if (onDataChange) onDataChange();
    return result;
  }
  STDMETHOD(OnReadComplete)
  (DWORD transactionId, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError, DWORD count,
   OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* timestamps, HRESULT* errors) override {
    Record(CallbackKind::kReadComplete, transactionId, group, masterQuality, masterError, count, handles,
           values, qualities, timestamps, errors);
    return result;
  }
  STDMETHOD(OnWriteComplete)
  (DWORD transactionId, OPCHANDLE group, HRESULT masterError, DWORD count, OPCHANDLE* handles,
   HRESULT* errors) override {
    // A write completion brings no qualities or values, so masterQuality is filled with S_OK.
    CallbackRecord record{CallbackKind::kWriteComplete, transactionId, group, S_OK, masterError, {}};
    for (DWORD i = 0; i < count; ++i) {
      CallbackItem item;
      // Leaves the value VT_EMPTY, which the destructor can clear like any other.
      VariantInit(&item.value);
      item.clientHandle = handles[i];
      item.error = errors[i];
      record.items.push_back(item);
    }
    Push(std::move(record));
    return result;
  }
  STDMETHOD(OnCancelComplete)(DWORD transactionId, OPCHANDLE group) override {
    Push(CallbackRecord{CallbackKind::kCancelComplete, transactionId, group, S_OK, S_OK, {}});
    return result;
  }

  size_t count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return records_.size();
  }
  // A copy of record `index` without its values (read them through `at`).
  const CallbackRecord& at(size_t index) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return records_.at(index);
  }

  std::atomic<ULONG> refs{0};
  // What QueryInterface answers for any other interface (a proxy of a gone
  // client answers a disconnection).
  HRESULT otherInterfaces = E_NOINTERFACE;
  // Atomic so that a test can change the answer while callbacks arrive on another thread. The
  // hooks below are plain members and should be set before calls can arrive.
  std::atomic<HRESULT> result{S_OK};
  std::function<void()> onDataChange;
  std::function<void()> onRelease;  // run at the start of every Release

 private:
  // Shared by the two calls that carry values. The arrays belong to the caller and may be gone
  // once the call returns, so everything is copied here.
  void Record(CallbackKind kind, DWORD transactionId, OPCHANDLE group, HRESULT masterQuality,
              HRESULT masterError, DWORD count, const OPCHANDLE* handles, VARIANT* values,
              const WORD* qualities, const FILETIME* timestamps, const HRESULT* errors) {
    CallbackRecord record{kind, transactionId, group, masterQuality, masterError, {}};
    for (DWORD i = 0; i < count; ++i) {
      CallbackItem item;
      VariantInit(&item.value);
      // VariantCopy clears its destination first, which is why the item is initialized above. It
      // duplicates a string, so the record keeps its own.
      VariantCopy(&item.value, &values[i]);
      item.clientHandle = handles[i];
      item.quality = qualities[i];
      item.timestamp = timestamps[i];
      item.error = errors[i];
      // The item has no destructor, so this bitwise copy takes over the value and the local one
      // must not be cleared.
      record.items.push_back(item);
    }
    Push(std::move(record));
  }
  // Takes a finished record, so the mutex is held only for the append.
  void Push(CallbackRecord record) {
    std::lock_guard<std::mutex> hold(mutex_);
    records_.push_back(std::move(record));
  }

  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<CallbackRecord> records_;
};

}  // namespace orv::test
