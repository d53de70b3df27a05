// Where the host functions hand work to the server objects. The walks over
// the server list live with the server object, because only it knows how to
// keep an object alive while it is called with the global lock released (the
// scan and the shutdown request call into clients). Until server objects
// exist there is nothing to reach.
#pragma once

namespace orv {

class LibraryState;

// For every server object in list order: complete its pending group requests,
// then scan its groups (every active group when `force`, else the due ones).
// Called without the global lock (RefreshAllClients, the apartment-model tick).
void RefreshAll(bool force);

// Sends the shutdown request to every server object's client that has a
// shutdown connection, in list order. Called without the global lock.
void RequestDisconnectAll();

// The client side of teardown, run first when the library state is
// destroyed: stop the tick, ask the remaining clients to disconnect and wait
// for them, empty the server list, revoke and destroy the class factory and
// destroy the event-callback object. The address space goes afterwards.
void TearDownServing(LibraryState& state);

}  // namespace orv
