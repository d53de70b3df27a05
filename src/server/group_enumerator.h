// COPCGroupEnum: IEnumUnknown over a snapshot of a server object's groups.
// It holds a reference on each group it lists and one on the server object,
// for its whole life, so the server object outlives it. Groups removed after
// the snapshot stay listed; a group removed by force answers E_FAIL to
// every call but IUnknown's.
#pragma once

#include "com/com_ptr.h"
#include "com/enumerator.h"

class COPCServer;

class COPCGroupEnum final : public orv::ListEnumerator<COPCGroupEnum, IEnumUnknown, orv::ComPtr<IUnknown>> {
 public:
  static const orv::InterfaceEntry<COPCGroupEnum> kInterfaces[2];

  explicit COPCGroupEnum(COPCServer& server);
  COPCGroupEnum(const COPCGroupEnum& other) = default;

  // Up to celt groups from the cursor on, each with a reference for the
  // client: S_OK when all celt were given, S_FALSE when fewer were left
  // (none at the end), *pceltFetched (when given) always written. A null
  // rgelt with celt other than 0 is E_INVALIDARG; an empty list S_FALSE
  // before the other checks; a null pceltFetched with celt other than 1
  // E_POINTER; the cursor at the end S_FALSE; celt 0 is S_OK with nothing
  // written.
  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;

 private:
  friend class orv::ComObject<COPCGroupEnum, IEnumUnknown>;
  ~COPCGroupEnum() = default;

  orv::ComPtr<IUnknown> server_;
};
