// The C++ signature of every OPC method, checked at compile time against the
// published parameter lists: an in-process client calls through these types,
// so a DWORD where the published interface has a LONG, or a missing level of
// indirection, would pass the slot table and still corrupt the call.
#include <type_traits>

#include "orvane/opc.h"

namespace {

// The calling convention is part of the type on 32-bit Windows (__stdcall, as
// every COM method must be) and is ignored where there is only one.
#define ORV_SIGNATURE(itf, method, ...)                                                             \
  static_assert(                                                                                    \
      std::is_same<decltype(&itf::method), HRESULT (STDMETHODCALLTYPE itf::*)(__VA_ARGS__)>::value, \
      #itf "::" #method " has the published parameter list and calling convention")

// OPC Common
ORV_SIGNATURE(IOPCCommon, SetLocaleID, LCID);
// The check takes the type of `&itf::method`, which carries the class, the return type and each
// parameter, and compares it with the list given here. It happens while compiling, so nothing in
// this file runs. Typedefs are looked through: two names for one underlying type compare equal. A
// second overload of a method name would make `&itf::method` ambiguous and stop the build too.
ORV_SIGNATURE(IOPCCommon, GetLocaleID, LCID*);
ORV_SIGNATURE(IOPCCommon, QueryAvailableLocaleIDs, DWORD*, LCID**);
// The HRESULT in this list is an argument, the code to be put into words. The method's own HRESULT
// return is supplied by the macro and so is not written in these lists.
ORV_SIGNATURE(IOPCCommon, GetErrorString, HRESULT, LPWSTR*);
ORV_SIGNATURE(IOPCCommon, SetClientName, LPCWSTR);
ORV_SIGNATURE(IOPCShutdown, ShutdownRequest, LPCWSTR);

// Data Access: the server object
ORV_SIGNATURE(IOPCServer, AddGroup, LPCWSTR, BOOL, DWORD, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE*, DWORD*,
              REFIID, LPUNKNOWN*);
// Unlike IOPCCommon::GetErrorString, this one has an LCID between the code and the text, so the
// two lists cannot be copied from one another.
ORV_SIGNATURE(IOPCServer, GetErrorString, HRESULT, LCID, LPWSTR*);
// LPUNKNOWN is already a pointer, so LPUNKNOWN* is IUnknown**: the place where the interface asked
// for by the REFIID is returned.
ORV_SIGNATURE(IOPCServer, GetGroupByName, LPCWSTR, REFIID, LPUNKNOWN*);
ORV_SIGNATURE(IOPCServer, GetStatus, OPCSERVERSTATUS**);
ORV_SIGNATURE(IOPCServer, RemoveGroup, OPCHANDLE, BOOL);
ORV_SIGNATURE(IOPCServer, CreateGroupEnumerator, OPCENUMSCOPE, REFIID, LPUNKNOWN*);
ORV_SIGNATURE(IOPCServerPublicGroups, GetPublicGroupByName, LPCWSTR, REFIID, LPUNKNOWN*);
ORV_SIGNATURE(IOPCServerPublicGroups, RemovePublicGroup, OPCHANDLE, BOOL);
ORV_SIGNATURE(IOPCBrowseServerAddressSpace, QueryOrganization, OPCNAMESPACETYPE*);
ORV_SIGNATURE(IOPCBrowseServerAddressSpace, ChangeBrowsePosition, OPCBROWSEDIRECTION, LPCWSTR);
ORV_SIGNATURE(IOPCBrowseServerAddressSpace, BrowseOPCItemIDs, OPCBROWSETYPE, LPCWSTR, VARTYPE, DWORD,
              LPENUMSTRING*);
// The first argument is LPWSTR although its neighbours take LPCWSTR. Const behind a pointer is
// part of the type, so adding it in the IDL for tidiness would fail here.
ORV_SIGNATURE(IOPCBrowseServerAddressSpace, GetItemID, LPWSTR, LPWSTR*);
ORV_SIGNATURE(IOPCBrowseServerAddressSpace, BrowseAccessPaths, LPCWSTR, LPENUMSTRING*);
// LPWSTR** is WCHAR***: a string, an array of strings, and the out-pointer through which that
// array is returned. DWORD** and VARTYPE** are one level less because their elements are plain
// values.
ORV_SIGNATURE(IOPCItemProperties, QueryAvailableProperties, LPWSTR, DWORD*, DWORD**, LPWSTR**, VARTYPE**);
ORV_SIGNATURE(IOPCItemProperties, GetItemProperties, LPWSTR, DWORD, DWORD*, VARIANT**, HRESULT**);
ORV_SIGNATURE(IOPCItemProperties, LookupItemIDs, LPWSTR, DWORD, DWORD*, LPWSTR**, HRESULT**);

// Data Access: the group object
ORV_SIGNATURE(IOPCGroupStateMgt, GetState, DWORD*, BOOL*, LPWSTR*, LONG*, FLOAT*, DWORD*, OPCHANDLE*,
              OPCHANDLE*);
// Values going in are pointers here as well, so that a caller can pass null for one of them, which
// a plain DWORD would not allow. The list has seven entries against the eight of GetState: there
// is no LPWSTR, as the name is changed through SetName.
ORV_SIGNATURE(IOPCGroupStateMgt, SetState, DWORD*, DWORD*, BOOL*, LONG*, FLOAT*, DWORD*, OPCHANDLE*);
ORV_SIGNATURE(IOPCGroupStateMgt, SetName, LPCWSTR);
ORV_SIGNATURE(IOPCGroupStateMgt, CloneGroup, LPCWSTR, REFIID, LPUNKNOWN*);
// The name GetState also occurs in IOPCGroupStateMgt with another list. The class is part of a
// member pointer's type, so the two checks stay separate.
ORV_SIGNATURE(IOPCPublicGroupStateMgt, GetState, BOOL*);
// `void` gives the macro's variable part an argument to hold; `(void)` and `()` are the same
// parameter list in C++.
ORV_SIGNATURE(IOPCPublicGroupStateMgt, MoveToPublic, void);
ORV_SIGNATURE(IOPCSyncIO, Read, OPCDATASOURCE, DWORD, OPCHANDLE*, OPCITEMSTATE**, HRESULT**);
// VARIANT* has one level because the caller supplies the array of values; HRESULT** has two
// because the array of results comes back from the call. The same distinction runs through the
// other item methods.
ORV_SIGNATURE(IOPCSyncIO, Write, DWORD, OPCHANDLE*, VARIANT*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO, Read, DWORD, OPCDATASOURCE, DWORD, OPCHANDLE*, DWORD*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO, Write, DWORD, DWORD, OPCHANDLE*, VARIANT*, DWORD*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO, Refresh, DWORD, OPCDATASOURCE, DWORD*);
ORV_SIGNATURE(IOPCAsyncIO, Cancel, DWORD);
ORV_SIGNATURE(IOPCItemMgt, AddItems, DWORD, OPCITEMDEF*, OPCITEMRESULT**, HRESULT**);
ORV_SIGNATURE(IOPCItemMgt, ValidateItems, DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT**, HRESULT**);
ORV_SIGNATURE(IOPCItemMgt, RemoveItems, DWORD, OPCHANDLE*, HRESULT**);
ORV_SIGNATURE(IOPCItemMgt, SetActiveState, DWORD, OPCHANDLE*, BOOL, HRESULT**);
ORV_SIGNATURE(IOPCItemMgt, SetClientHandles, DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT**);
ORV_SIGNATURE(IOPCItemMgt, SetDatatypes, DWORD, OPCHANDLE*, VARTYPE*, HRESULT**);
ORV_SIGNATURE(IOPCItemMgt, CreateEnumerator, REFIID, LPUNKNOWN*);
ORV_SIGNATURE(IEnumOPCItemAttributes, Next, ULONG, OPCITEMATTRIBUTES**, ULONG*);
ORV_SIGNATURE(IEnumOPCItemAttributes, Skip, ULONG);
ORV_SIGNATURE(IEnumOPCItemAttributes, Reset, void);
// The copy comes back as this same interface, so there is no REFIID here, unlike
// IOPCItemMgt::CreateEnumerator.
ORV_SIGNATURE(IEnumOPCItemAttributes, Clone, IEnumOPCItemAttributes**);
ORV_SIGNATURE(IOPCDataCallback, OnDataChange, DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*,
              WORD*, FILETIME*, HRESULT*);
ORV_SIGNATURE(IOPCDataCallback, OnReadComplete, DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*,
              VARIANT*, WORD*, FILETIME*, HRESULT*);
// A write reports one overall HRESULT before the count, where OnDataChange and OnReadComplete have
// two. The arrays in these callbacks have a single level, since they are passed in to the
// receiver.
ORV_SIGNATURE(IOPCDataCallback, OnWriteComplete, DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*);
ORV_SIGNATURE(IOPCDataCallback, OnCancelComplete, DWORD, OPCHANDLE);
// Compared with IOPCAsyncIO::Read, the leading DWORD and the OPCDATASOURCE are gone and a DWORD
// follows the handles instead. Both methods sit in slot 3 of their interfaces, so it is this list
// that tells them apart.
ORV_SIGNATURE(IOPCAsyncIO2, Read, DWORD, OPCHANDLE*, DWORD, DWORD*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO2, Write, DWORD, OPCHANDLE*, VARIANT*, DWORD, DWORD*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO2, Refresh2, OPCDATASOURCE, DWORD, DWORD*);
ORV_SIGNATURE(IOPCAsyncIO2, Cancel2, DWORD);
ORV_SIGNATURE(IOPCAsyncIO2, SetEnable, BOOL);
ORV_SIGNATURE(IOPCAsyncIO2, GetEnable, BOOL*);

// Data Access 3.0: the server object
ORV_SIGNATURE(IOPCBrowse, GetProperties, DWORD, LPWSTR*, BOOL, DWORD, DWORD*, OPCITEMPROPERTIES**);
// Two LPWSTR and two BOOL arguments stand side by side. Exchanging equal types leaves the
// signature unchanged, so their order has to be kept in the IDL itself.
ORV_SIGNATURE(IOPCBrowse, Browse, LPWSTR, LPWSTR*, DWORD, OPCBROWSEFILTER, LPWSTR, LPWSTR, BOOL, BOOL, DWORD,
              DWORD*, BOOL*, DWORD*, OPCBROWSEELEMENT**);
// Items are named by an array of strings here, not by OPCHANDLE as in the group interfaces, and
// the values, WORDs and FILETIMEs each come back as an array of their own.
ORV_SIGNATURE(IOPCItemIO, Read, DWORD, LPCWSTR*, DWORD*, VARIANT**, WORD**, FILETIME**, HRESULT**);
ORV_SIGNATURE(IOPCItemIO, WriteVQT, DWORD, LPCWSTR*, OPCITEMVQT*, HRESULT**);

// Data Access 3.0: the group object
ORV_SIGNATURE(IOPCSyncIO2, ReadMaxAge, DWORD, OPCHANDLE*, DWORD*, VARIANT**, WORD**, FILETIME**, HRESULT**);
// For IOPCSyncIO2, IOPCAsyncIO3 and IOPCGroupStateMgt2 the lists hold just the methods they add.
// `&IOPCSyncIO2::Read` has the type of a pointer to a member of IOPCSyncIO, so an entry for it
// would not match; the entries of the base interface cover it.
ORV_SIGNATURE(IOPCSyncIO2, WriteVQT, DWORD, OPCHANDLE*, OPCITEMVQT*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO3, ReadMaxAge, DWORD, OPCHANDLE*, DWORD*, DWORD, DWORD*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO3, WriteVQT, DWORD, OPCHANDLE*, OPCITEMVQT*, DWORD, DWORD*, HRESULT**);
ORV_SIGNATURE(IOPCAsyncIO3, RefreshMaxAge, DWORD, DWORD, DWORD*);
ORV_SIGNATURE(IOPCGroupStateMgt2, SetKeepAlive, DWORD, DWORD*);
ORV_SIGNATURE(IOPCGroupStateMgt2, GetKeepAlive, DWORD*);
ORV_SIGNATURE(IOPCItemDeadbandMgt, SetItemDeadband, DWORD, OPCHANDLE*, FLOAT*, HRESULT**);
// One star more than SetItemDeadband: there the caller passes the FLOAT array in, here the array
// is handed back.
ORV_SIGNATURE(IOPCItemDeadbandMgt, GetItemDeadband, DWORD, OPCHANDLE*, FLOAT**, HRESULT**);
ORV_SIGNATURE(IOPCItemDeadbandMgt, ClearItemDeadband, DWORD, OPCHANDLE*, HRESULT**);
// DWORD* carries the rates in and DWORD** brings an array of rates back, so both have to be
// present and in this order.
ORV_SIGNATURE(IOPCItemSamplingMgt, SetItemSamplingRate, DWORD, OPCHANDLE*, DWORD*, DWORD**, HRESULT**);
ORV_SIGNATURE(IOPCItemSamplingMgt, GetItemSamplingRate, DWORD, OPCHANDLE*, DWORD**, HRESULT**);
ORV_SIGNATURE(IOPCItemSamplingMgt, ClearItemSamplingRate, DWORD, OPCHANDLE*, HRESULT**);
ORV_SIGNATURE(IOPCItemSamplingMgt, SetItemBufferEnable, DWORD, OPCHANDLE*, BOOL*, HRESULT**);
ORV_SIGNATURE(IOPCItemSamplingMgt, GetItemBufferEnable, DWORD, OPCHANDLE*, BOOL**, HRESULT**);

// Alarms & Events
ORV_SIGNATURE(IOPCEventServer, GetStatus, OPCEVENTSERVERSTATUS**);
ORV_SIGNATURE(IOPCEventServer, CreateEventSubscription, BOOL, DWORD, DWORD, OPCHANDLE, REFIID, LPUNKNOWN*,
              DWORD*, DWORD*);
ORV_SIGNATURE(IOPCEventServer, QueryAvailableFilters, DWORD*);
ORV_SIGNATURE(IOPCEventServer, QueryEventCategories, DWORD, DWORD*, DWORD**, LPWSTR**);
ORV_SIGNATURE(IOPCEventServer, QueryConditionNames, DWORD, DWORD*, LPWSTR**);
ORV_SIGNATURE(IOPCEventServer, QuerySubConditionNames, LPWSTR, DWORD*, LPWSTR**);
ORV_SIGNATURE(IOPCEventServer, QuerySourceConditions, LPWSTR, DWORD*, LPWSTR**);
ORV_SIGNATURE(IOPCEventServer, QueryEventAttributes, DWORD, DWORD*, DWORD**, LPWSTR**, VARTYPE**);
ORV_SIGNATURE(IOPCEventServer, TranslateToItemIDs, LPWSTR, DWORD, LPWSTR, LPWSTR, DWORD, DWORD*, LPWSTR**,
              LPWSTR**, CLSID**);
ORV_SIGNATURE(IOPCEventServer, GetConditionState, LPWSTR, LPWSTR, DWORD, DWORD*, OPCCONDITIONSTATE**);
ORV_SIGNATURE(IOPCEventServer, EnableConditionByArea, DWORD, LPWSTR*);
ORV_SIGNATURE(IOPCEventServer, EnableConditionBySource, DWORD, LPWSTR*);
ORV_SIGNATURE(IOPCEventServer, DisableConditionByArea, DWORD, LPWSTR*);
ORV_SIGNATURE(IOPCEventServer, DisableConditionBySource, DWORD, LPWSTR*);
// The counted arrays of strings, times and DWORDs go in with one level each; the HRESULT** at the
// end is the sole result.
ORV_SIGNATURE(IOPCEventServer, AckCondition, DWORD, LPWSTR, LPWSTR, LPWSTR*, LPWSTR*, FILETIME*, DWORD*,
              HRESULT**);
ORV_SIGNATURE(IOPCEventServer, CreateAreaBrowser, REFIID, LPUNKNOWN*);
ORV_SIGNATURE(IOPCEventSubscriptionMgt, SetFilter, DWORD, DWORD, DWORD*, DWORD, DWORD, DWORD, LPWSTR*, DWORD,
              LPWSTR*);
// Entry by entry this is SetFilter's list with one more level of indirection: DWORD becomes
// DWORD*, DWORD* becomes DWORD**, LPWSTR* becomes LPWSTR**. A change to one list calls for the
// same change in the other.
ORV_SIGNATURE(IOPCEventSubscriptionMgt, GetFilter, DWORD*, DWORD*, DWORD**, DWORD*, DWORD*, DWORD*, LPWSTR**,
              DWORD*, LPWSTR**);
ORV_SIGNATURE(IOPCEventSubscriptionMgt, SelectReturnedAttributes, DWORD, DWORD, DWORD*);
ORV_SIGNATURE(IOPCEventSubscriptionMgt, GetReturnedAttributes, DWORD, DWORD*, DWORD**);
ORV_SIGNATURE(IOPCEventSubscriptionMgt, Refresh, DWORD);
ORV_SIGNATURE(IOPCEventSubscriptionMgt, CancelRefresh, DWORD);
ORV_SIGNATURE(IOPCEventSubscriptionMgt, GetState, BOOL*, DWORD*, DWORD*, OPCHANDLE*);
// The OPCHANDLE is passed by value between pointers, unlike in IOPCGroupStateMgt::SetState, so a
// caller cannot leave it out by passing null.
ORV_SIGNATURE(IOPCEventSubscriptionMgt, SetState, BOOL*, DWORD*, DWORD*, OPCHANDLE, DWORD*, DWORD*);
ORV_SIGNATURE(IOPCEventAreaBrowser, ChangeBrowsePosition, OPCAEBROWSEDIRECTION, LPCWSTR);
ORV_SIGNATURE(IOPCEventAreaBrowser, BrowseOPCAreas, OPCAEBROWSETYPE, LPCWSTR, LPENUMSTRING*);
ORV_SIGNATURE(IOPCEventAreaBrowser, GetQualifiedAreaName, LPCWSTR, LPWSTR*);
ORV_SIGNATURE(IOPCEventAreaBrowser, GetQualifiedSourceName, LPCWSTR, LPWSTR*);
// The two BOOLs have the same type, so their order is not something this check can confirm.
// ONEVENTSTRUCT* has one level because the events are passed in to the sink.
ORV_SIGNATURE(IOPCEventSink, OnEvent, OPCHANDLE, BOOL, BOOL, DWORD, ONEVENTSTRUCT*);

#undef ORV_SIGNATURE

}  // namespace
