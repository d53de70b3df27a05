// CIOPCGroupStateMgt: IOPCGroupStateMgt for a group, the first slots of the
// group's state object, which CIOPCGroupStateMgt2 completes (one object
// answers both interfaces). Its IUnknown is the group's. On a retired group (removed by force while still
// referenced) every method answers E_FAIL.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCGroupStateMgt : public orv::OwnedInterface<COPCGroup, IOPCGroupStateMgt2> {
 public:
  explicit CIOPCGroupStateMgt(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // Every pointer is required: a null one is E_INVALIDARG (*ppName, when
  // given, is null then). The name is a task-memory copy.
  STDMETHOD(GetState)
  (DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID,
   OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) override;
  // Every pointer is optional: a null one leaves its field as it is. A rate
  // below the server rate is revised up to it and answered
  // OPC_S_UNSUPPORTEDRATE; the other fields are applied all the same. The
  // scan's count is not reset.
  STDMETHOD(SetState)
  (DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
   FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) override;
  // A null or empty name is E_INVALIDARG; a name any group of the server has
  // (this one included) OPC_E_DUPLICATENAME. A group removed while still
  // referenced belongs to no server, so no name is in use for it: it takes
  // any non-empty name.
  STDMETHOD(SetName)(LPCWSTR szName) override;
  // A new, inactive group of the same server with this group's state and a
  // copy of every item (new server handles, same client handles, each counted
  // on its tag). A null ppUnk, a null or empty name is E_INVALIDARG; a name in
  // use OPC_E_DUPLICATENAME; an interface the group does not offer
  // E_NOINTERFACE, with no clone left. A group removed while still referenced
  // is in no server's list that a clone could join: E_FAIL.
  STDMETHOD(CloneGroup)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
};
