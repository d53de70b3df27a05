// The proxy file list widl wrote (dlldata.c), with Orvane's proxy/stub class:
// it supplies DllGetClassObject, DllCanUnloadNow and GetProxyDllInfo. The
// registration entries are Orvane's own (proxystub_module.cpp), so
// REGISTER_PROXY_DLL stays undefined.
#include "proxystub/proxystub_ids.h"

#define PROXY_CLSID_IS ORVANE_PROXYSTUB_CLSID_INITIALISER

#include "dlldata.c"
