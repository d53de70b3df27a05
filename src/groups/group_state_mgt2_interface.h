// CIOPCGroupStateMgt2: IOPCGroupStateMgt2 for a group, the group's state
// object: IOPCGroupStateMgt's methods (CIOPCGroupStateMgt) and the
// keep-alive time, which the scan keeps (group_scan.h). Its IUnknown is the
// group's. On a retired group every method answers E_FAIL.
#pragma once

#include "groups/group_state_mgt_interface.h"

class CIOPCGroupStateMgt2 final : public CIOPCGroupStateMgt {
 public:
  explicit CIOPCGroupStateMgt2(COPCGroup& group) noexcept : CIOPCGroupStateMgt(group) {}

  // The longest time, in ms, the client goes without an OnDataChange of the
  // group; 0 switches the keep-alive off. The time is revised to a whole
  // number of server periods (ReviseKeepAlive), written to
  // *pdwRevisedKeepAliveTime, and answered OPC_S_UNSUPPORTEDRATE when that
  // differs from the request. The time starts now. A null pointer is
  // E_INVALIDARG, with nothing changed.
  STDMETHOD(SetKeepAlive)(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) override;
  // The revised keep-alive time; 0 when none is set. E_INVALIDARG for null.
  STDMETHOD(GetKeepAlive)(DWORD* pdwKeepAliveTime) override;
};
