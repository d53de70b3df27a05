// A DA 1.0 client's IAdviseSink for tests: records every OnDataChange with
// the FORMATETC and STGMEDIUM it came with and a copy of the block's bytes
// (taken with GlobalLock and GlobalSize, as a client reads it), and runs
// `onDataChange` inside the call.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "orvane/platform.h"

namespace orv::test {

struct AdviseRecord {
  FORMATETC format{};
  DWORD mediumType = 0;
  bool releaseObject = false;  // pUnkForRelease was set
  std::vector<BYTE> bytes;     // empty when the block could not be locked
};

// The numbers a client learns for the three format names.
struct ClientFormats {
  CLIPFORMAT data = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATA")));
  CLIPFORMAT dataWithTime = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATATIME")));
  CLIPFORMAT writeComplete =
      static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATWRITECOMPLETE")));
};

class AdviseSink final : public IAdviseSink {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
      AddRef();
      *ppv = static_cast<IAdviseSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return otherInterfaces;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override {
    if (onRelease) onRelease();
    return --refs;
  }

  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) override {
    AdviseRecord record;
    record.format = *format;
    record.mediumType = medium->tymed;
    record.releaseObject = medium->pUnkForRelease != nullptr;
    if (const void* bytes = GlobalLock(medium->hGlobal)) {
      const auto* first = static_cast<const BYTE*>(bytes);
      record.bytes.assign(first, first + GlobalSize(medium->hGlobal));
      GlobalUnlock(medium->hGlobal);
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      records_.push_back(std::move(record));
    }
    if (onDataChange) onDataChange();
  }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  size_t count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return records_.size();
  }
  AdviseRecord at(size_t index) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return records_.at(index);
  }

  std::atomic<ULONG> refs{0};
  // What QueryInterface answers for any other interface (a proxy of a gone
  // client answers a disconnection).
  HRESULT otherInterfaces = E_NOINTERFACE;
  std::function<void()> onDataChange;
  std::function<void()> onRelease;  // run at the start of every Release

 private:
  mutable std::mutex mutex_;
  std::vector<AdviseRecord> records_;
};

}  // namespace orv::test
