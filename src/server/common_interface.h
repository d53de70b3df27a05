// CIOPCCommon: IOPCCommon for a client's server object: the locale (only
// the system default, 0x800, is offered), the client's name and the second
// copy of the error texts. Its IUnknown is the server object's.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCServer;

class CIOPCCommon final : public orv::OwnedInterface<COPCServer, IOPCCommon> {
 public:
  explicit CIOPCCommon(COPCServer& server) noexcept : OwnedInterface(server) {}

  // 0x800 is S_OK and changes nothing; any other locale E_INVALIDARG.
  STDMETHOD(SetLocaleID)(LCID dwLcid) override;
  // Always 0x800. Null pdwLcid is E_INVALIDARG.
  STDMETHOD(GetLocaleID)(LCID* pdwLcid) override;
  // One entry, 0x800, in a task-memory array. A null out-pointer is
  // E_INVALIDARG; when the array cannot be allocated the result is
  // E_OUTOFMEMORY with a count of 0 and a null array.
  STDMETHOD(QueryAvailableLocaleIDs)(DWORD* pdwCount, LCID** pdwLcid) override;
  STDMETHOD(GetErrorString)(HRESULT dwError, LPWSTR* ppString) override;
  // The server object's client name becomes szName (null reads as empty).
  STDMETHOD(SetClientName)(LPCWSTR szName) override;
};
