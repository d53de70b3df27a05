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

// Says what is missing and how to mend it for this program's bitness: "no
// proxy/stub for it is registered for 32-bit programs: register the 32-bit
// orvane_ps.dll with ...".
std::string MissingProxyStubText();

}  // namespace client
