#include "serverlist/server_list.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "orvane/opc.h"
#include "serverlist/class_registry.h"

namespace orv::serverlist {
namespace {

// Objects and class-object locks alive; the program ends with the last.
std::atomic<long> liveCount{0};
void (*lastObjectGone)() = nullptr;

void Acquire() {
  ++liveCount;
}
void ReleaseOne() {
  if (--liveCount == 0 && lastObjectGone != nullptr) lastObjectGone();
}

using Guids = std::shared_ptr<const std::vector<GUID>>;

// One enumerator over a fixed list of GUIDs; Clone shares the list and
// copies the position. Interface is IEnumGUID or IOPCEnumGUID: the same
// slots under two IIDs.
template <typename Interface>
class GuidEnumerator final : public Interface {
 public:
  GuidEnumerator(const IID& iid, Guids guids, size_t position)
      : iid_(iid), guids_(std::move(guids)), position_(position) {
    Acquire();
  }
  GuidEnumerator(const GuidEnumerator&) = delete;
  GuidEnumerator& operator=(const GuidEnumerator&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
      ReleaseOne();
    }
    return left;
  }

  STDMETHODIMP Next(ULONG count, GUID* out, ULONG* fetched) override {
    if (out == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    ULONG given = 0;
    while (given < count && position_ < guids_->size()) out[given++] = (*guids_)[position_++];
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    const size_t left = guids_->size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Interface** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) GuidEnumerator(iid_, guids_, position_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~GuidEnumerator() = default;

  const IID iid_;
  const Guids guids_;
  size_t position_;
  std::atomic<ULONG> references_{1};
};

// A copy in task memory, for an [out] string; null when out of memory.
LPOLESTR TaskCopy(const WString& text) {
  const size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

// A count of 0 means "no restriction"; otherwise the array must be there.
bool ReadCategories(ULONG count, const CATID* ids, std::vector<CATID>* out) {
  if (count != 0 && ids == nullptr) return false;
  out->assign(ids, ids + count);
  return true;
}

class ServerList final : public IOPCServerList, public IOPCServerList2 {
 public:
  ServerList() { Acquire(); }
  ServerList(const ServerList&) = delete;
  ServerList& operator=(const ServerList&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCServerList)) {
      *object = static_cast<IOPCServerList*>(this);
    } else if (IsEqualIID(riid, IID_IOPCServerList2)) {
      *object = static_cast<IOPCServerList2*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
      ReleaseOne();
    }
    return left;
  }

  // IOPCServerList
  STDMETHODIMP EnumClassesOfCategories(ULONG implementedCount, CATID implemented[], ULONG requiredCount,
                                       CATID required[], IEnumGUID** classes) override {
    return Enumerate(implementedCount, implemented, requiredCount, required, IID_IEnumGUID, classes);
  }
  STDMETHODIMP GetClassDetails(REFCLSID classId, LPOLESTR* progId, LPOLESTR* userType) override {
    return Details(classId, progId, userType, nullptr);
  }
  // Both interfaces' CLSIDFromProgID.
  STDMETHODIMP CLSIDFromProgID(LPCOLESTR progId, LPCLSID classId) override {
    if (progId == nullptr || classId == nullptr) return E_INVALIDARG;
    *classId = CLSID_NULL;
    return ClassOfProgId(progId, classId);
  }

  // IOPCServerList2
  STDMETHODIMP EnumClassesOfCategories(ULONG implementedCount, CATID implemented[], ULONG requiredCount,
                                       CATID required[], IOPCEnumGUID** classes) override {
    return Enumerate(implementedCount, implemented, requiredCount, required, IID_IOPCEnumGUID, classes);
  }
  STDMETHODIMP GetClassDetails(REFCLSID classId, LPOLESTR* progId, LPOLESTR* userType,
                               LPOLESTR* versionlessProgId) override {
    if (versionlessProgId == nullptr) return E_INVALIDARG;
    return Details(classId, progId, userType, versionlessProgId);
  }

 private:
  ~ServerList() = default;

  template <typename Interface>
  static HRESULT Enumerate(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                           const CATID* required, const IID& iid, Interface** classes) {
    if (classes == nullptr) return E_INVALIDARG;
    *classes = nullptr;
    std::vector<CATID> implementedList, requiredList;
    if (!ReadCategories(implementedCount, implemented, &implementedList) ||
        !ReadCategories(requiredCount, required, &requiredList)) {
      return E_INVALIDARG;
    }
    auto found =
        std::make_shared<const std::vector<GUID>>(ClassesOfCategories(implementedList, requiredList));
    *classes = new (std::nothrow) GuidEnumerator<Interface>(iid, std::move(found), 0);
    return *classes != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The strings, all or none; *versionless only when asked for.
  static HRESULT Details(REFCLSID classId, LPOLESTR* progId, LPOLESTR* userType, LPOLESTR* versionless) {
    if (progId == nullptr || userType == nullptr) return E_INVALIDARG;
    *progId = *userType = nullptr;
    if (versionless != nullptr) *versionless = nullptr;
    ClassDetails details;
    if (const HRESULT result = DetailsOfClass(classId, &details); FAILED(result)) return result;
    *progId = TaskCopy(details.progId);
    *userType = TaskCopy(details.userType);
    if (versionless != nullptr) *versionless = TaskCopy(details.versionlessProgId);
    if (*progId == nullptr || *userType == nullptr || (versionless != nullptr && *versionless == nullptr)) {
      for (LPOLESTR* text : {progId, userType, versionless}) {
        if (text == nullptr) continue;
        CoTaskMemFree(*text);
        *text = nullptr;
      }
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  std::atomic<ULONG> references_{1};
};

class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ServerList* list = new (std::nothrow) ServerList;
    if (list == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = static_cast<IOPCServerList*>(list)->QueryInterface(riid, object);
    static_cast<IOPCServerList*>(list)->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      Acquire();
    else
      ReleaseOne();
    return S_OK;
  }
};

}  // namespace

void SetLastObjectGone(void (*gone)()) {
  lastObjectGone = gone;
}

long LiveObjects() {
  return liveCount.load();
}

IClassFactory* ServerListFactory() {
  static Factory factory;
  return &factory;
}

}  // namespace orv::serverlist
