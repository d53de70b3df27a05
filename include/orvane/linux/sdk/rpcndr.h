// Linux stand-in for the SDK's rpcndr.h, for the headers widl generates
// (orvane/opc_interfaces.h): Orvane's platform layer plus the few names that
// generated declarations use. The other headers of this folder stand in for
// the SDK headers of their names and forward here. This folder is on the
// include path of the Linux build only; on Windows the SDK's own headers are
// used.
//
// C++ only. On Linux a COM interface is a C++ abstract class (see com.h), so
// the C declarations a generated header offers under CINTERFACE would have no
// IUnknown to build on; they are refused here rather than half-compiled.
#pragma once

#ifdef CINTERFACE
#error "Orvane's Linux build declares COM interfaces as C++ classes only: CINTERFACE is not supported"
#endif

#include "orvane/platform.h"

// An interface is a struct of pure virtual functions in slot order, deriving
// from IUnknown. GCC has no __declspec(uuid): the IID stays a separate name
// (IID_<interface>), as every Linux interface of the platform layer has it.
#define interface struct
#define MIDL_INTERFACE(iid) struct
#define DECLSPEC_UUID(iid)

// Markers of the C vtable declarations (skipped in C++) and of the
// marshalling prototypes; no calling convention or far pointer on Linux.
#define BEGIN_INTERFACE
#define END_INTERFACE
#define CONST_VTBL
#define __RPC_FAR
#define __RPC_USER
#define __RPC_STUB
#define RPC_ENTRY
