// Orvane host API: CQzAExCallback, the base class of the event-callback
// object (C++ only).
//
// Alarms and Events clients talk to the same server as Data Access clients.
// Apart from CreateEventSubscription, every IOPCEventServer method, and every
// IOPCEventSubscriptionMgt method of every subscription, is handed with the
// client's arguments to one event-callback object. At load it is the
// library's own, which keeps the condition database of the limit alarms and
// each subscription's filter and state (GetAEBuiltInCallback in
// orvane/orvane_alarms.h). A host may install its own with
// SetAEServerCallback: a CQzAExCallback or an object of a class derived from
// it. This base class answers with a small fixed vocabulary and E_NOTIMPL for
// everything else; a host overrides the operations it needs, and an override
// may delegate to the library's object (GetAEBuiltInCallback()->...):
//
//   class PlantEvents : public CQzAExCallback {
//    public:
//     HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* mask) override {
//       *mask = OPC_FILTER_BY_EVENT;
//       return S_OK;
//     }
//   };
//   SetAEServerCallback(0, new PlantEvents);  // the library owns it now
//
// Calls arrive on the clients' threads, without any library lock held, and
// several may be inside the object at once: an override must be safe for
// that. Out-pointers reach the object already checked (not null) and
// cleared, and a count of the client's elements is at most 1,000,000, with
// its arrays given when it is above 0. Everything an operation returns is task memory (CoTaskMemAlloc)
// and becomes the client's; the helpers TaskMemory, TaskString and
// TaskStrings make it. The subscription operations (the last eight) carry
// no identification of the subscription they are called for.
//
// The binary contract. The library calls the object through its table of
// virtual functions, so a host built with any compiler can derive from this
// class: the table holds, in this order, Destroy (slot 0), the fifteen
// event-server operations (slots 1 to 15, in the order of IOPCEventServer
// without CreateEventSubscription), the eight subscription operations (slots
// 16 to 23, in the order of IOPCEventSubscriptionMgt), and only then the
// virtual destructor, whose slot count differs between compilers. The
// library destroys the object through Destroy, which the host's own compiler
// emits from this header, as it emits every default below: the class
// exports nothing and has no data members. Add no virtual function of your
// own ahead of the ones declared here (a derived class's new virtual
// functions come after them anyway). Checked with mingw-w64's gcc (the
// library's compiler) and, for a host of the other ABI, with clang in MSVC
// mode: a host built so overrides every slot, and the library reaches each
// override and destroys the object through Destroy (tests/msvc/).
#pragma once

#ifndef __cplusplus
#error "orvane/orvane_events.h declares a C++ class; C hosts use the default event-callback object"
#endif

#include "orvane/opc.h"
#include "orvane/orvane.h"

class CQzAExCallback {
 public:
  CQzAExCallback() = default;
  // Copying copies nothing: the class has no state.
  CQzAExCallback(const CQzAExCallback&) {}
  CQzAExCallback& operator=(const CQzAExCallback&) { return *this; }

  // Slot 0: how the library destroys the object it owns.
  virtual void STDMETHODCALLTYPE Destroy() { delete this; }

  // --- Slots 1 to 15: IOPCEventServer --------------------------------------

  // Slot 1. `lastUpdateTime`: the creation time of the client's server
  // object. Default: GetAEServerStatus.
  virtual HRESULT STDMETHODCALLTYPE GetStatus(OPCEVENTSERVERSTATUS** ppEventServerStatus,
                                              FILETIME lastUpdateTime) {
    return GetAEServerStatus(lastUpdateTime, ppEventServerStatus);
  }

  // Slot 2. Default: no filters (mask 0).
  virtual HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* pdwFilterMask) {
    if (pdwFilterMask == nullptr) return E_INVALIDARG;
    *pdwFilterMask = 0;
    return S_OK;
  }

  // Slot 3. Default: OPC_SIMPLE_EVENT in the mask adds (1, "System
  // Message"), OPC_CONDITION_EVENT adds (2, "Level") and (3, "Discrete");
  // OPC_TRACKING_EVENT adds nothing. No row: count 0 and null arrays.
  virtual HRESULT STDMETHODCALLTYPE QueryEventCategories(DWORD dwEventType, DWORD* pdwCount,
                                                         DWORD** ppdwEventCategories,
                                                         LPWSTR** ppszEventCategoryDescs) {
    if (pdwCount == nullptr || ppdwEventCategories == nullptr || ppszEventCategoryDescs == nullptr)
      return E_INVALIDARG;
    *pdwCount = 0;
    *ppdwEventCategories = nullptr;
    *ppszEventCategoryDescs = nullptr;
    DWORD ids[3];
    const WCHAR* texts[3];
    DWORD count = 0;
    if ((dwEventType & OPC_SIMPLE_EVENT) != 0) {
      ids[count] = 1;
      texts[count++] = OLESTR("System Message");
    }
    if ((dwEventType & OPC_CONDITION_EVENT) != 0) {
      ids[count] = 2;
      texts[count++] = OLESTR("Level");
      ids[count] = 3;
      texts[count++] = OLESTR("Discrete");
    }
    if (count == 0) return S_OK;
    DWORD* idArray = static_cast<DWORD*>(TaskMemory(count * sizeof(DWORD)));
    LPWSTR* textArray = nullptr;
    if (idArray == nullptr || FAILED(TaskStrings(texts, count, &textArray))) {
      CoTaskMemFree(idArray);
      return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < count; ++i) idArray[i] = ids[i];
    *pdwCount = count;
    *ppdwEventCategories = idArray;
    *ppszEventCategoryDescs = textArray;
    return S_OK;
  }

  // Slot 4. Default: one name per category: 1 "Informational Text", 2 "Level
  // Alarm", 3 "Discrete Alarm"; E_INVALIDARG for any other category.
  virtual HRESULT STDMETHODCALLTYPE QueryConditionNames(DWORD dwEventCategory, DWORD* pdwCount,
                                                        LPWSTR** ppszConditionNames) {
    if (pdwCount == nullptr || ppszConditionNames == nullptr) return E_INVALIDARG;
    *pdwCount = 0;
    *ppszConditionNames = nullptr;
    const WCHAR* name = nullptr;
    switch (dwEventCategory) {
      case 1:
        name = OLESTR("Informational Text");
        break;
      case 2:
        name = OLESTR("Level Alarm");
        break;
      case 3:
        name = OLESTR("Discrete Alarm");
        break;
      default:
        return E_INVALIDARG;
    }
    if (FAILED(TaskStrings(&name, 1, ppszConditionNames))) return E_OUTOFMEMORY;
    *pdwCount = 1;
    return S_OK;
  }

  // Slot 5. Default: for the condition "Level Alarm" (exactly, letter case
  // significant) the names "Lo Lo", "Lo", "Hi", "Hi Hi"; for any other name,
  // or none, count 0 and a null array.
  virtual HRESULT STDMETHODCALLTYPE QuerySubConditionNames(LPWSTR szConditionName, DWORD* pdwCount,
                                                           LPWSTR** ppszSubConditionNames) {
    if (pdwCount == nullptr || ppszSubConditionNames == nullptr) return E_INVALIDARG;
    *pdwCount = 0;
    *ppszSubConditionNames = nullptr;
    if (!SameText(szConditionName, OLESTR("Level Alarm"))) return S_OK;
    const WCHAR* names[4] = {OLESTR("Lo Lo"), OLESTR("Lo"), OLESTR("Hi"), OLESTR("Hi Hi")};
    if (FAILED(TaskStrings(names, 4, ppszSubConditionNames))) return E_OUTOFMEMORY;
    *pdwCount = 4;
    return S_OK;
  }

  // Slot 6. Default: E_NOTIMPL (as every operation below without a default
  // described; none of them writes an output).
  virtual HRESULT STDMETHODCALLTYPE QuerySourceConditions(LPWSTR /*szSource*/, DWORD* /*pdwCount*/,
                                                          LPWSTR** /*ppszConditionNames*/) {
    return E_NOTIMPL;
  }

  // Slot 7.
  virtual HRESULT STDMETHODCALLTYPE QueryEventAttributes(DWORD /*dwEventCategory*/, DWORD* /*pdwCount*/,
                                                         DWORD** /*ppdwAttrIDs*/, LPWSTR** /*ppszAttrDescs*/,
                                                         VARTYPE** /*ppvtAttrTypes*/) {
    return E_NOTIMPL;
  }

  // Slot 8.
  virtual HRESULT STDMETHODCALLTYPE TranslateToItemIDs(LPWSTR /*szSource*/, DWORD /*dwEventCategory*/,
                                                       LPWSTR /*szConditionName*/,
                                                       LPWSTR /*szSubconditionName*/, DWORD /*dwCount*/,
                                                       DWORD* /*pdwAssocAttrIDs*/,
                                                       LPWSTR** /*ppszAttrItemIDs*/,
                                                       LPWSTR** /*ppszNodeNames*/, CLSID** /*ppCLSIDs*/) {
    return E_NOTIMPL;
  }

  // Slot 9.
  virtual HRESULT STDMETHODCALLTYPE GetConditionState(LPWSTR /*szSource*/, LPWSTR /*szConditionName*/,
                                                      DWORD /*dwNumEventAttrs*/, DWORD* /*pdwAttributeIDs*/,
                                                      OPCCONDITIONSTATE** /*ppConditionState*/) {
    return E_NOTIMPL;
  }

  // Slots 10 to 13.
  virtual HRESULT STDMETHODCALLTYPE EnableConditionByArea(DWORD /*dwNumAreas*/, LPWSTR* /*pszAreas*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE EnableConditionBySource(DWORD /*dwNumSources*/, LPWSTR* /*pszSources*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE DisableConditionByArea(DWORD /*dwNumAreas*/, LPWSTR* /*pszAreas*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE DisableConditionBySource(DWORD /*dwNumSources*/, LPWSTR* /*pszSources*/) {
    return E_NOTIMPL;
  }

  // Slot 14. Default: no condition can be acknowledged: an error array of
  // `dwCount` entries, each E_INVALIDARG, and S_FALSE. A count of 0 names no
  // condition: E_INVALIDARG and a null array.
  virtual HRESULT STDMETHODCALLTYPE AckCondition(DWORD dwCount, LPWSTR /*szAcknowledgerID*/,
                                                 LPWSTR /*szComment*/, LPWSTR* /*pszSource*/,
                                                 LPWSTR* /*pszConditionName*/, FILETIME* /*pftActiveTime*/,
                                                 DWORD* /*pdwCookie*/, HRESULT** ppErrors) {
    if (ppErrors == nullptr) return E_INVALIDARG;
    *ppErrors = nullptr;
    if (dwCount == 0) return E_INVALIDARG;
    HRESULT* errors = static_cast<HRESULT*>(TaskMemory(static_cast<SIZE_T>(dwCount) * sizeof(HRESULT)));
    if (errors == nullptr) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < dwCount; ++i) errors[i] = E_INVALIDARG;
    *ppErrors = errors;
    return S_FALSE;
  }

  // Slot 15.
  virtual HRESULT STDMETHODCALLTYPE CreateAreaBrowser(REFIID /*riid*/, LPUNKNOWN* /*ppUnk*/) {
    return E_NOTIMPL;
  }

  // --- Slots 16 to 23: IOPCEventSubscriptionMgt, for every subscription ----

  // Slot 16.
  virtual HRESULT STDMETHODCALLTYPE
  SetEventSubscriptionFilter(DWORD /*dwEventType*/, DWORD /*dwNumCategories*/, DWORD* /*pdwEventCategories*/,
                             DWORD /*dwLowSeverity*/, DWORD /*dwHighSeverity*/, DWORD /*dwNumAreas*/,
                             LPWSTR* /*pszAreaList*/, DWORD /*dwNumSources*/, LPWSTR* /*pszSourceList*/) {
    return E_NOTIMPL;
  }

  // Slot 17.
  virtual HRESULT STDMETHODCALLTYPE GetEventSubscriptionFilter(
      DWORD* /*pdwEventType*/, DWORD* /*pdwNumCategories*/, DWORD** /*ppdwEventCategories*/,
      DWORD* /*pdwLowSeverity*/, DWORD* /*pdwHighSeverity*/, DWORD* /*pdwNumAreas*/,
      LPWSTR** /*ppszAreaList*/, DWORD* /*pdwNumSources*/, LPWSTR** /*ppszSourceList*/) {
    return E_NOTIMPL;
  }

  // Slot 18.
  virtual HRESULT STDMETHODCALLTYPE SelectEventSubscriptionReturnedAttributes(DWORD /*dwEventCategory*/,
                                                                              DWORD /*dwCount*/,
                                                                              DWORD* /*dwAttributeIDs*/) {
    return E_NOTIMPL;
  }

  // Slot 19.
  virtual HRESULT STDMETHODCALLTYPE GetEventSubscriptionReturnedAttributes(DWORD /*dwEventCategory*/,
                                                                           DWORD* /*pdwCount*/,
                                                                           DWORD** /*ppdwAttributeIDs*/) {
    return E_NOTIMPL;
  }

  // Slots 20 and 21.
  virtual HRESULT STDMETHODCALLTYPE RefreshEventSubscription(DWORD /*dwConnection*/) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE CancelEventSubscriptionRefresh(DWORD /*dwConnection*/) {
    return E_NOTIMPL;
  }

  // Slot 22.
  virtual HRESULT STDMETHODCALLTYPE GetEventSubscriptionState(BOOL* /*pbActive*/, DWORD* /*pdwBufferTime*/,
                                                              DWORD* /*pdwMaxSize*/,
                                                              OPCHANDLE* /*phClientSubscription*/) {
    return E_NOTIMPL;
  }

  // Slot 23. `pbActive`, `pdwBufferTime` and `pdwMaxSize` may be null (no
  // change asked for); the revised values' pointers are not.
  virtual HRESULT STDMETHODCALLTYPE SetEventSubscriptionState(BOOL* /*pbActive*/, DWORD* /*pdwBufferTime*/,
                                                              DWORD* /*pdwMaxSize*/,
                                                              OPCHANDLE /*hClientSubscription*/,
                                                              DWORD* /*pdwRevisedBufferTime*/,
                                                              DWORD* /*pdwRevisedMaxSize*/) {
    return E_NOTIMPL;
  }

  // After every slot the library calls; reached only through Destroy.
  virtual ~CQzAExCallback() = default;

 protected:
  // `bytes` of zero-filled task memory, or null.
  static void* TaskMemory(SIZE_T bytes) {
    unsigned char* block = static_cast<unsigned char*>(CoTaskMemAlloc(bytes != 0 ? bytes : 1));
    if (block != nullptr) {
      for (SIZE_T i = 0; i < bytes; ++i) block[i] = 0;
    }
    return block;
  }

  // A task-memory copy of the zero-terminated `text` (null copies as the
  // empty string), or null.
  static LPWSTR TaskString(const WCHAR* text) {
    SIZE_T length = 0;
    if (text != nullptr) {
      while (text[length] != 0) ++length;
    }
    WCHAR* copy = static_cast<WCHAR*>(TaskMemory((length + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return nullptr;
    for (SIZE_T i = 0; i < length; ++i) copy[i] = text[i];
    return copy;
  }

  // A task-memory array of task-memory copies of `count` texts in *array
  // (S_OK), or E_OUTOFMEMORY with nothing left allocated and *array null.
  static HRESULT TaskStrings(const WCHAR* const* texts, DWORD count, LPWSTR** array) {
    *array = nullptr;
    LPWSTR* copies = static_cast<LPWSTR*>(TaskMemory(static_cast<SIZE_T>(count) * sizeof(LPWSTR)));
    if (copies == nullptr) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < count; ++i) {
      copies[i] = TaskString(texts[i]);
      if (copies[i] != nullptr) continue;
      for (DWORD j = 0; j < i; ++j) CoTaskMemFree(copies[j]);
      CoTaskMemFree(copies);
      return E_OUTOFMEMORY;
    }
    *array = copies;
    return S_OK;
  }

  // Whole-string, case-sensitive comparison; null equals nothing.
  static bool SameText(const WCHAR* text, const WCHAR* expected) {
    if (text == nullptr) return false;
    SIZE_T i = 0;
    for (; expected[i] != 0; ++i) {
      if (text[i] != expected[i]) return false;
    }
    return text[i] == 0;
  }
};
