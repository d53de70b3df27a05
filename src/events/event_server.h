// IOPCEventServer of a server object (CIOPCEventServer): one interface object
// per server object, made on the client's first request for it, whose
// IUnknown is the server object's.
//
// Apart from CreateEventSubscription, every method checks its required
// out-pointers (E_INVALIDARG), clears them, refuses a count of
// caller-supplied elements above kMaxCountPerCall (core/boundary.h) or with
// a null array (E_INVALIDARG), and hands the call with the client's
// arguments to the installed event-callback object, on the calling
// thread and without the global lock; with no object installed it answers
// E_NOTIMPL. GetStatus passes the creation time of the server object.
#pragma once

#include "com/com_object.h"
#include "events/client_gone_notice.h"
#include "orvane/opc.h"

class CIOPCEventServer final : public orv::OwnedInterface<IUnknown, IOPCEventServer> {
 public:
  // For the server object `owner`: its IUnknown, its createTime(), and its
  // NoteClientCall(false), by which an event delivery that finds the client
  // gone has the connection released (the event code knows the server
  // object only through what this constructor takes from it).
  template <class Owner>
  explicit CIOPCEventServer(Owner& owner) noexcept
      : CIOPCEventServer(static_cast<IUnknown&>(owner), owner.createTime(), &NoteClientGoneOf<Owner>) {}
  CIOPCEventServer(IUnknown& server, const FILETIME& serverCreateTime,
                   orv::ClientGoneNotice clientGone = nullptr) noexcept
      : OwnedInterface(server), serverCreateTime_(serverCreateTime), clientGone_(clientGone) {}

  STDMETHOD(GetStatus)(OPCEVENTSERVERSTATUS** ppEventServerStatus) override;
  // A new subscription of this server object (COPCEventSubscription::Create);
  // the revised buffer time and maximum size are always 0 and 1.
  STDMETHOD(CreateEventSubscription)
  (BOOL bActive, DWORD dwBufferTime, DWORD dwMaxSize, OPCHANDLE hClientSubscription, REFIID riid,
   LPUNKNOWN* ppUnk, DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) override;
  STDMETHOD(QueryAvailableFilters)(DWORD* pdwFilterMask) override;
  STDMETHOD(QueryEventCategories)
  (DWORD dwEventType, DWORD* pdwCount, DWORD** ppdwEventCategories, LPWSTR** ppszEventCategoryDescs) override;
  STDMETHOD(QueryConditionNames)
  (DWORD dwEventCategory, DWORD* pdwCount, LPWSTR** ppszConditionNames) override;
  STDMETHOD(QuerySubConditionNames)
  (LPWSTR szConditionName, DWORD* pdwCount, LPWSTR** ppszSubConditionNames) override;
  STDMETHOD(QuerySourceConditions)(LPWSTR szSource, DWORD* pdwCount, LPWSTR** ppszConditionNames) override;
  STDMETHOD(QueryEventAttributes)
  (DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttrIDs, LPWSTR** ppszAttrDescs,
   VARTYPE** ppvtAttrTypes) override;
  STDMETHOD(TranslateToItemIDs)
  (LPWSTR szSource, DWORD dwEventCategory, LPWSTR szConditionName, LPWSTR szSubconditionName, DWORD dwCount,
   DWORD* pdwAssocAttrIDs, LPWSTR** ppszAttrItemIDs, LPWSTR** ppszNodeNames, CLSID** ppCLSIDs) override;
  STDMETHOD(GetConditionState)
  (LPWSTR szSource, LPWSTR szConditionName, DWORD dwNumEventAttrs, DWORD* pdwAttributeIDs,
   OPCCONDITIONSTATE** ppConditionState) override;
  STDMETHOD(EnableConditionByArea)(DWORD dwNumAreas, LPWSTR* pszAreas) override;
  STDMETHOD(EnableConditionBySource)(DWORD dwNumSources, LPWSTR* pszSources) override;
  STDMETHOD(DisableConditionByArea)(DWORD dwNumAreas, LPWSTR* pszAreas) override;
  STDMETHOD(DisableConditionBySource)(DWORD dwNumSources, LPWSTR* pszSources) override;
  STDMETHOD(AckCondition)
  (DWORD dwCount, LPWSTR szAcknowledgerID, LPWSTR szComment, LPWSTR* pszSource, LPWSTR* pszConditionName,
   FILETIME* pftActiveTime, DWORD* pdwCookie, HRESULT** ppErrors) override;
  STDMETHOD(CreateAreaBrowser)(REFIID riid, LPUNKNOWN* ppUnk) override;

 private:
  template <class Owner>
  static void NoteClientGoneOf(IUnknown& server) noexcept {
    static_cast<Owner&>(server).NoteClientCall(false);
  }

  const FILETIME serverCreateTime_;
  const orv::ClientGoneNotice clientGone_;
};
