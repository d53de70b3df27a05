// The global interface table of COM: a registered pointer is marshalled once
// and each apartment that asks gets the original or a proxy of its own.
//
// Known difference under Wine: revoking a registered proxy does not give
// back the references its marshalling took on the client's object, so a
// client in another process sees its sink held after Unadvise until it
// disconnects it (CoDisconnectObject) or ends. Windows gives them back.
#include "platform/any_thread_interface.h"

namespace orv {
namespace {

// The table is one object per process; asking COM for it is cheap (no
// registry), and not keeping it means no reference outlives COM.
IGlobalInterfaceTable* Table() noexcept {
  IGlobalInterfaceTable* table = nullptr;
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table))))
    return nullptr;
  return table;
}

}  // namespace

// Only a single-threaded apartment confines its pointers to one thread:
// in the multithreaded one (the free-threaded model) every library thread
// may use the pointer itself, and nothing is registered.
bool InSingleThreadedApartment() noexcept {
  APTTYPE type = APTTYPE_MTA;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

bool InMultithreadedApartment() noexcept {
  APTTYPE type = APTTYPE_STA;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  return type == APTTYPE_MTA;
}

DWORD RegisterForAnyThread(IUnknown* object, REFIID iid) noexcept {
  if (!InSingleThreadedApartment()) return 0;
  IGlobalInterfaceTable* table = Table();
  if (table == nullptr || object == nullptr) return 0;
  DWORD registration = 0;
  if (FAILED(table->RegisterInterfaceInGlobal(object, iid, &registration))) registration = 0;
  table->Release();
  return registration;
}

IUnknown* InterfaceForThisThread(DWORD registration, REFIID iid) noexcept {
  if (registration == 0) return nullptr;
  IGlobalInterfaceTable* table = Table();
  if (table == nullptr) return nullptr;
  void* object = nullptr;
  if (FAILED(table->GetInterfaceFromGlobal(registration, iid, &object))) object = nullptr;
  table->Release();
  return static_cast<IUnknown*>(object);
}

void RevokeForAnyThread(DWORD registration) noexcept {
  if (registration == 0) return;
  if (IGlobalInterfaceTable* table = Table()) {
    table->RevokeInterfaceFromGlobal(registration);
    table->Release();
  }
}

bool ConfinedToThisThread(IUnknown* object) noexcept {
  if (object == nullptr || !InSingleThreadedApartment()) return false;
  IClientSecurity* proxy = nullptr;
  if (FAILED(object->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&proxy))) ||
      proxy == nullptr)
    return true;
  proxy->Release();
  return false;
}

void DisconnectRemoteClients(IUnknown* object) noexcept {
  if (object != nullptr) CoDisconnectObject(object, 0);
}

// COM's own wait dispatches the calls for the apartment and leaves the
// thread's other messages queued. It needs a handle to wait on: an event
// that nothing sets.
void SleepServingComCalls(DWORD milliseconds) noexcept {
  HANDLE never = InSingleThreadedApartment() ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (never == nullptr) {
    Sleep(milliseconds);
    return;
  }
  DWORD index = 0;
  CoWaitForMultipleHandles(0, milliseconds, 1, &never, &index);
  CloseHandle(never);
}

ThreadComMembership::ThreadComMembership() noexcept
    : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

ThreadComMembership::~ThreadComMembership() {
  if (joined_) CoUninitialize();
}

}  // namespace orv
