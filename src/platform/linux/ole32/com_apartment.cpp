// CoInitialize(Ex), CoUninitialize and CoInitializeSecurity for the Linux build.
#include "platform/linux/ole32/com_apartment.h"

#include <atomic>
#include <mutex>

#include "orvane/platform.h"

namespace orv::com {
namespace {

// What one thread has done with CoInitialize(Ex)/CoUninitialize.
struct ThreadApartment {
  unsigned count = 0;  // successful initialisations not yet undone
  bool singleThreaded = false;
  ApartmentId id = kNoApartment;
};

thread_local ThreadApartment threadApartment;

std::atomic<ApartmentId> nextSingleThreadedId{kMultiThreadedApartment + 1};

// Threads currently initialised into the multithreaded apartment; it exists
// while this is above zero.
std::mutex mtaMutex;
unsigned mtaThreads = 0;  // guarded by mtaMutex
std::atomic<bool> mtaExists{false};

// Process security is set up once per process and stays set up.
std::atomic<bool> securityInitialised{false};

void joinMultiThreaded() {
  std::lock_guard<std::mutex> hold(mtaMutex);
  if (mtaThreads++ == 0) mtaExists = true;
}

// True when the calling thread was the last one in the multithreaded apartment.
bool leaveMultiThreaded() {
  std::lock_guard<std::mutex> hold(mtaMutex);
  if (--mtaThreads != 0) return false;
  mtaExists = false;
  return true;
}

}  // namespace

ApartmentId currentApartment() {
  if (threadApartment.count > 0) return threadApartment.id;
  return mtaExists ? kMultiThreadedApartment : kNoApartment;
}

void noteSecurityInitialised() {
  securityInitialised = true;
}

}  // namespace orv::com

using namespace orv::com;

// pvReserved is ignored, as Wine does; the flags other than the threading
// model (COINIT_DISABLE_OLE1DDE, COINIT_SPEED_OVER_MEMORY) change nothing here.
HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  ThreadApartment& self = threadApartment;
  const bool singleThreaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
  if (self.count > 0) {
    if (self.singleThreaded != singleThreaded) return RPC_E_CHANGED_MODE;
    ++self.count;
    return S_FALSE;
  }
  self.singleThreaded = singleThreaded;
  if (singleThreaded) {
    self.id = nextSingleThreadedId++;
  } else {
    self.id = kMultiThreadedApartment;
    joinMultiThreaded();
  }
  self.count = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

// An unbalanced call (nothing to undo) does nothing, as on Windows.
void CoUninitialize(void) {
  ThreadApartment& self = threadApartment;
  if (self.count == 0 || --self.count > 0) return;
  const ApartmentId ended = self.id;
  self.id = kNoApartment;
  if (!self.singleThreaded && !leaveMultiThreaded()) return;
  revokeApartmentClasses(ended);
}

// The arguments are accepted and not used: in-process calls are not
// authenticated. What matters is the order: once, after CoInitialize(Ex), and
// before the first registration of a local server.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD,
                             void*, DWORD, void*) {
  if (currentApartment() == kNoApartment) return CO_E_NOTINITIALIZED;
  if (securityInitialised.exchange(true)) return RPC_E_TOO_LATE;
  return S_OK;
}
