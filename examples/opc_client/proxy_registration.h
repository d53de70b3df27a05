// Whether this process can reach an interface of a server in another
// process: COM marshals it only through a proxy/stub registered in this
// program's own registry view (a 32-bit program on 64-bit Windows has a
// view of its own), whatever the server's side has.
#pragma once

#include <windows.h>

#include <string>

namespace client {

// True when Interface\{iid}\ProxyStubClsid32 is there in this program's view.
bool ProxyStubRegistered(const IID& iid);

// "" when the interface has a proxy/stub in this program's view; else what
// is missing and how to mend it: when the other bitness has one, "no
// proxy/stub for it is registered for 32-bit programs: register the 32-bit
// orvane_ps.dll with ..."; when neither has, "no proxy/stub for this
// interface is registered: register orvane_ps.dll with ...".
std::string MissingProxyStubText(const IID& iid);

}  // namespace client
