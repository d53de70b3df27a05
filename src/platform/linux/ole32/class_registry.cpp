// Class-object registration for the Linux build: CoRegisterClassObject,
// CoRevokeClassObject, CoGetClassObject and CoCreateInstance.
//
// Registered class objects are found by any thread of the process; there is
// no marshalling, so a client gets the object itself, whatever apartment it
// was registered from. Nothing is looked up in the registry: a class that is
// not registered in this process is REGDB_E_CLASSNOTREG.
//
// The table is guarded by its own mutex, and no class object is called while
// it is held: a lookup takes a shared reference to the entry, and the entry
// releases its object when the last reference goes, which is always outside
// the mutex. So a revoke during a lookup cannot free the object under it.
#include <memory>
#include <mutex>
#include <vector>

#include "orvane/platform.h"
#include "platform/linux/ole32/com_apartment.h"

namespace orv::com {
namespace {

struct ClassEntry {
  ClassEntry(REFCLSID clsid, IUnknown* object, DWORD context, ApartmentId apartment)
      : clsid(clsid), object(object), context(context), apartment(apartment) {
    object->AddRef();
  }
  ~ClassEntry() { object->Release(); }
  ClassEntry(const ClassEntry&) = delete;
  ClassEntry& operator=(const ClassEntry&) = delete;

  DWORD cookie = 0;  // set once, under the table's mutex, when the entry is added
  const CLSID clsid;
  IUnknown* const object;
  const DWORD context;
  const ApartmentId apartment;
};

using EntryRef = std::shared_ptr<ClassEntry>;
using EntryList = std::vector<EntryRef>;

class ClassTable {
 public:
  // Adds a registration; CO_E_OBJISREG when the class is already registered
  // for an overlapping context (two objects for one class would be ambiguous).
  // The entry (and so its AddRef, and its Release when refused) is made
  // outside the mutex.
  HRESULT add(EntryRef entry, DWORD* cookie) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (findLocked(entry->clsid, entry->context)) return CO_E_OBJISREG;
    try {
      entries_.reserve(entries_.size() + 1);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    entry->cookie = takeCookieLocked();
    *cookie = entry->cookie;
    entries_.push_back(std::move(entry));
    return S_OK;
  }

  HRESULT remove(DWORD cookie, ApartmentId caller) {
    EntryRef removed;  // released after the mutex, when this function returns
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->cookie != cookie) continue;
      if ((*it)->apartment != caller) return RPC_E_WRONG_THREAD;
      removed = std::move(*it);
      entries_.erase(it);
      return S_OK;
    }
    return E_INVALIDARG;  // what Windows answers for a cookie it does not know
  }

  // Takes one entry of the apartment out of the table (null when none is left).
  EntryRef takeOneOf(ApartmentId apartment) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->apartment != apartment) continue;
      EntryRef taken = std::move(*it);
      entries_.erase(it);
      return taken;
    }
    return nullptr;
  }

  EntryRef find(REFCLSID clsid, DWORD context) {
    std::lock_guard<std::mutex> hold(mutex_);
    return findLocked(clsid, context);
  }

 private:
  EntryRef findLocked(REFCLSID clsid, DWORD context) const {
    for (const EntryRef& entry : entries_) {
      if (entry->clsid == clsid && (entry->context & context) != 0) return entry;
    }
    return nullptr;
  }

  // Cookies are never 0 and not reused while the entry that has one lives.
  DWORD takeCookieLocked() {
    for (;;) {
      const DWORD cookie = nextCookie_++;
      if (cookie == 0) continue;
      bool inUse = false;
      for (const EntryRef& entry : entries_) inUse = inUse || entry->cookie == cookie;
      if (!inUse) return cookie;
    }
  }

  std::mutex mutex_;
  EntryList entries_;
  DWORD nextCookie_ = 1;
};

// Never destroyed: at exit, class objects still registered may belong to
// objects that are already gone, so they are not released then (nor are they on Windows).
ClassTable& classTable() {
  static ClassTable* table = new ClassTable;
  return *table;
}

}  // namespace

void revokeApartmentClasses(ApartmentId apartment) {
  // One at a time, each released outside the table's mutex.
  while (EntryRef entry = classTable().takeOneOf(apartment)) {
  }
}

}  // namespace orv::com

using namespace orv::com;

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister) {
  if (lpdwRegister == nullptr || pUnk == nullptr) return E_INVALIDARG;
  *lpdwRegister = 0;
  const ApartmentId apartment = currentApartment();
  if (apartment == kNoApartment) return CO_E_NOTINITIALIZED;
  // A multiple-use local server is an in-process server of its own process too.
  if ((flags & REGCLS_MULTIPLEUSE) && (dwClsContext & CLSCTX_LOCAL_SERVER))
    dwClsContext |= CLSCTX_INPROC_SERVER;
  EntryRef entry;
  try {
    entry = std::make_shared<ClassEntry>(rclsid, pUnk, dwClsContext, apartment);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = classTable().add(std::move(entry), lpdwRegister);
  // Offering a local server is where Windows sets up default process security.
  if (SUCCEEDED(hr) && (dwClsContext & CLSCTX_LOCAL_SERVER)) noteSecurityInitialised();
  return hr;
}

// Only the apartment that registered a class object may revoke it
// (RPC_E_WRONG_THREAD otherwise); an unknown cookie is E_INVALIDARG.
HRESULT CoRevokeClassObject(DWORD dwRegister) {
  const ApartmentId apartment = currentApartment();
  if (apartment == kNoApartment) return CO_E_NOTINITIALIZED;
  return classTable().remove(dwRegister, apartment);
}

// pvReserved (a COSERVERINFO naming another machine) is ignored.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (currentApartment() == kNoApartment) return CO_E_NOTINITIALIZED;
  EntryRef entry = classTable().find(rclsid, dwClsContext);
  if (!entry) return REGDB_E_CLASSNOTREG;
  return entry->object->QueryInterface(riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr =
      CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}
