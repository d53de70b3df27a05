// The proxy/stub code widl generated from idl/opc_interfaces.idl, compiled as
// it is. rpcrt4 exports the IUnknown proxies its vtables name, but mingw-w64's
// rpcproxy.h does not declare them; they are declared here first.
#include <objbase.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid, void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);

#include "opc_interfaces_p.c"
