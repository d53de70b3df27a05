// Every client of the Linux build is in the host's process and in no
// apartment that confines its pointers: nothing to register, and no thread
// needs to join anything to call a sink.
#include "platform/any_thread_interface.h"

#include "platform/linux/ole32/com_apartment.h"

namespace orv {

DWORD RegisterForAnyThread(IUnknown*, REFIID) noexcept {
  return 0;
}

IUnknown* InterfaceForThisThread(DWORD, REFIID) noexcept {
  return nullptr;
}

void RevokeForAnyThread(DWORD) noexcept {}

bool InMultithreadedApartment() noexcept {
  return com::currentApartment() == com::kMultiThreadedApartment;
}

bool ConfinedToThisThread(IUnknown* object) noexcept {
  if (object == nullptr) return false;
  const com::ApartmentId apartment = com::currentApartment();
  return apartment != com::kNoApartment && apartment != com::kMultiThreadedApartment;
}

void DisconnectRemoteClients(IUnknown*) noexcept {}

void SleepServingComCalls(DWORD milliseconds) noexcept {
  Sleep(milliseconds);
}

ThreadComMembership::ThreadComMembership() noexcept = default;

ThreadComMembership::~ThreadComMembership() = default;

}  // namespace orv
