// Apartments of the Linux COM run time (internal to the Linux backend).
//
// There is no marshalling in-process, so an apartment here is only an
// identity: each single-threaded apartment (one per thread that called
// CoInitialize(Ex) with COINIT_APARTMENTTHREADED) and the one multithreaded
// apartment of the process. It decides which calls need COM initialised
// (CO_E_NOTINITIALIZED), which thread may revoke a class registration
// (RPC_E_WRONG_THREAD) and which registrations end with their apartment.
#pragma once

#include <cstdint>

namespace orv::com {

using ApartmentId = uint64_t;
constexpr ApartmentId kNoApartment = 0;
constexpr ApartmentId kMultiThreadedApartment = 1;

// The calling thread's apartment: its own when it initialised COM, otherwise
// the multithreaded apartment when one exists in the process (threads that
// never initialised COM belong to it, as on Windows), otherwise kNoApartment.
ApartmentId currentApartment();

// Called when an apartment ends (its last CoUninitialize): releases the class
// objects still registered from it, as Windows does.
void revokeApartmentClasses(ApartmentId apartment);

// Marks process security as set up; the first class registration for
// CLSCTX_LOCAL_SERVER does this implicitly, as on Windows, so an explicit
// CoInitializeSecurity after it is too late.
void noteSecurityInitialised();

}  // namespace orv::com
