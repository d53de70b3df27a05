// CIOPCServer: IOPCServer for a client's server object: creating, finding,
// enumerating and removing its groups, its status and error texts. Its
// IUnknown is the server object's.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCServer;

class CIOPCServer final : public orv::OwnedInterface<COPCServer, IOPCServer> {
 public:
  explicit CIOPCServer(COPCServer& server) noexcept : OwnedInterface(server) {}

  // A new group: a null or empty name becomes the first free "Group n"; a
  // name a group of this server has (letter case counts) is
  // OPC_E_DUPLICATENAME. The rate is revised to a multiple of the server
  // rate; a requested rate below it (0 included) is answered
  // OPC_S_UNSUPPORTEDRATE. A null pTimeBias is the local standard-time
  // offset, a null pPercentDeadband 0.0. Null phServerGroup,
  // pRevisedUpdateRate or ppUnk is E_INVALIDARG. On failure the outputs keep
  // their cleared values (null, 0, 0) and no group remains.
  STDMETHOD(AddGroup)
  (LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup, LONG* pTimeBias,
   FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate, REFIID riid,
   LPUNKNOWN* ppUnk) override;
  // A task-memory text for the code (server/error_text.h); dwLocale is not
  // used. Null ppString is E_INVALIDARG.
  STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) override;
  // The group with exactly this name (null reads as empty); none is
  // E_INVALIDARG.
  STDMETHOD(GetGroupByName)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
  STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) override;
  // Takes the group out of the server's list: E_FAIL when no group of this
  // server has the handle. A group a client or an enumerator still holds
  // lives on with its items until its last Release (OPC_S_INUSE), unless
  // bForce: then it is retired at once, its items and requests destroyed,
  // and every later call through a reference still held answers E_FAIL; its
  // memory goes with the last reference. S_OK otherwise.
  STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) override;
  // IEnumUnknown of the groups or IEnumString of their names, in list order,
  // for the private and "all" scopes; empty for the public ones. A scope
  // that is none of the six is E_INVALIDARG; any other riid E_NOINTERFACE.
  STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) override;
};
