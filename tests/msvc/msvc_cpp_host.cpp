// A C++ host built in MSVC mode (the MSVC ABI: its table of virtual functions,
// its deleting destructor, its calling conventions) against orvane.dll, which
// another compiler built. Its event-callback object overrides every operation
// of CQzAExCallback; the host, as an in-process client, calls each one through
// the library and sees the library reach the override in the right slot. The
// library then destroys the object through Destroy, the base class's, which
// this compiler emitted: the host's destructor and operator delete must run.
#include <orvane/opc.h>
#include <orvane/orvane.h>
#include <orvane/orvane_events.h>

#include "msvc_runtime.h"

// No C++ runtime is linked: the host's own allocation functions, which also
// count what the library hands back to them.
static int liveBlocks = 0;
void* operator new(size_t bytes) {
  ++liveBlocks;
  return HeapAlloc(GetProcessHeap(), 0, bytes != 0 ? bytes : 1);
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  --liveBlocks;
  HeapFree(GetProcessHeap(), 0, block);
}
void operator delete(void* block, size_t) noexcept {
  operator delete(block);
}

namespace {

constexpr CLSID kHostClassId = {0x5B2E9C41, 0x7D3A, 0x4F60, {0x8E, 0x15, 0xC2, 0x4A, 0x90, 0x3B, 0x6D, 0x27}};

// What each override answers: a failure code of its own per slot, so that
// the client tells which operation ran.
HRESULT SlotResult(int slot) {
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0700 + slot);
}

unsigned reachedSlots = 0;  // bit n: slot n was called
bool destroyed = false;

HRESULT Reached(int slot) {
  reachedSlots |= 1u << slot;
  return SlotResult(slot);
}

class EverySlot final : public CQzAExCallback {
 public:
  ~EverySlot() override { destroyed = true; }

  HRESULT STDMETHODCALLTYPE GetStatus(OPCEVENTSERVERSTATUS**, FILETIME) override { return Reached(1); }
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD*) override { return Reached(2); }
  HRESULT STDMETHODCALLTYPE QueryEventCategories(DWORD, DWORD*, DWORD**, LPWSTR**) override {
    return Reached(3);
  }
  HRESULT STDMETHODCALLTYPE QueryConditionNames(DWORD, DWORD*, LPWSTR**) override { return Reached(4); }
  HRESULT STDMETHODCALLTYPE QuerySubConditionNames(LPWSTR, DWORD*, LPWSTR**) override { return Reached(5); }
  HRESULT STDMETHODCALLTYPE QuerySourceConditions(LPWSTR, DWORD*, LPWSTR**) override { return Reached(6); }
  HRESULT STDMETHODCALLTYPE QueryEventAttributes(DWORD, DWORD*, DWORD**, LPWSTR**, VARTYPE**) override {
    return Reached(7);
  }
  HRESULT STDMETHODCALLTYPE TranslateToItemIDs(LPWSTR, DWORD, LPWSTR, LPWSTR, DWORD, DWORD*, LPWSTR**,
                                               LPWSTR**, CLSID**) override {
    return Reached(8);
  }
  HRESULT STDMETHODCALLTYPE GetConditionState(LPWSTR, LPWSTR, DWORD, DWORD*, OPCCONDITIONSTATE**) override {
    return Reached(9);
  }
  HRESULT STDMETHODCALLTYPE EnableConditionByArea(DWORD, LPWSTR*) override { return Reached(10); }
  HRESULT STDMETHODCALLTYPE EnableConditionBySource(DWORD, LPWSTR*) override { return Reached(11); }
  HRESULT STDMETHODCALLTYPE DisableConditionByArea(DWORD, LPWSTR*) override { return Reached(12); }
  HRESULT STDMETHODCALLTYPE DisableConditionBySource(DWORD, LPWSTR*) override { return Reached(13); }
  HRESULT STDMETHODCALLTYPE AckCondition(DWORD, LPWSTR, LPWSTR, LPWSTR*, LPWSTR*, FILETIME*, DWORD*,
                                         HRESULT**) override {
    return Reached(14);
  }
  HRESULT STDMETHODCALLTYPE CreateAreaBrowser(REFIID, LPUNKNOWN*) override { return Reached(15); }
  HRESULT STDMETHODCALLTYPE SetEventSubscriptionFilter(DWORD, DWORD, DWORD*, DWORD, DWORD, DWORD, LPWSTR*,
                                                       DWORD, LPWSTR*) override {
    return Reached(16);
  }
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionFilter(DWORD*, DWORD*, DWORD**, DWORD*, DWORD*, DWORD*,
                                                       LPWSTR**, DWORD*, LPWSTR**) override {
    return Reached(17);
  }
  HRESULT STDMETHODCALLTYPE SelectEventSubscriptionReturnedAttributes(DWORD, DWORD, DWORD*) override {
    return Reached(18);
  }
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionReturnedAttributes(DWORD, DWORD*, DWORD**) override {
    return Reached(19);
  }
  HRESULT STDMETHODCALLTYPE RefreshEventSubscription(DWORD) override { return Reached(20); }
  HRESULT STDMETHODCALLTYPE CancelEventSubscriptionRefresh(DWORD) override { return Reached(21); }
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionState(BOOL*, DWORD*, DWORD*, OPCHANDLE*) override {
    return Reached(22);
  }
  HRESULT STDMETHODCALLTYPE SetEventSubscriptionState(BOOL*, DWORD*, DWORD*, OPCHANDLE, DWORD*,
                                                      DWORD*) override {
    return Reached(23);
  }
};

bool failed = false;

void Check(bool ok, const char* what) {
  if (ok) return;
  failed = true;
  HostSay("msvc c++ host: FAILED: ");
  HostSay(what);
  HostSay("\n");
}

// Calls the event server's fifteen operations and the subscription's eight,
// each with arguments the library hands on, and checks that each answers
// with its slot's code.
void CallEverySlot(IOPCEventServer* server, IOPCEventSubscriptionMgt* subscription) {
  WCHAR text[] = L"Area1";
  LPWSTR texts[1] = {text};
  DWORD ids[1] = {1};
  FILETIME times[1] = {};
  DWORD count = 0, word = 0, word2 = 0, word3 = 0, word4 = 0, word5 = 0;
  DWORD* idArray = nullptr;
  LPWSTR* textArray = nullptr;
  LPWSTR* textArray2 = nullptr;
  LPWSTR* textArray3 = nullptr;
  VARTYPE* types = nullptr;
  CLSID* classIds = nullptr;
  OPCEVENTSERVERSTATUS* status = nullptr;
  OPCCONDITIONSTATE* state = nullptr;
  HRESULT* errors = nullptr;
  IUnknown* browser = nullptr;
  BOOL active = TRUE;
  OPCHANDLE handle = 0;
  const HRESULT results[24] = {
      0,
      server->GetStatus(&status),
      server->QueryAvailableFilters(&word),
      server->QueryEventCategories(OPC_ALL_EVENTS, &count, &idArray, &textArray),
      server->QueryConditionNames(2, &count, &textArray),
      server->QuerySubConditionNames(text, &count, &textArray),
      server->QuerySourceConditions(text, &count, &textArray),
      server->QueryEventAttributes(2, &count, &idArray, &textArray, &types),
      server->TranslateToItemIDs(text, 2, text, text, 1, ids, &textArray, &textArray2, &classIds),
      server->GetConditionState(text, text, 1, ids, &state),
      server->EnableConditionByArea(1, texts),
      server->EnableConditionBySource(1, texts),
      server->DisableConditionByArea(1, texts),
      server->DisableConditionBySource(1, texts),
      server->AckCondition(1, text, text, texts, texts, times, ids, &errors),
      server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, &browser),
      subscription->SetFilter(OPC_ALL_EVENTS, 1, ids, 1, 1000, 1, texts, 1, texts),
      subscription->GetFilter(&word, &count, &idArray, &word2, &word3, &word4, &textArray, &word5,
                              &textArray3),
      subscription->SelectReturnedAttributes(2, 1, ids),
      subscription->GetReturnedAttributes(2, &count, &idArray),
      subscription->Refresh(1),
      subscription->CancelRefresh(1),
      subscription->GetState(&active, &word, &word2, &handle),
      subscription->SetState(&active, &word, &word2, 7, &word3, &word4),
  };
  static const char* const names[24] = {"Destroy",
                                        "GetStatus",
                                        "QueryAvailableFilters",
                                        "QueryEventCategories",
                                        "QueryConditionNames",
                                        "QuerySubConditionNames",
                                        "QuerySourceConditions",
                                        "QueryEventAttributes",
                                        "TranslateToItemIDs",
                                        "GetConditionState",
                                        "EnableConditionByArea",
                                        "EnableConditionBySource",
                                        "DisableConditionByArea",
                                        "DisableConditionBySource",
                                        "AckCondition",
                                        "CreateAreaBrowser",
                                        "SetFilter (slot 16)",
                                        "GetFilter (slot 17)",
                                        "SelectReturnedAttributes (slot 18)",
                                        "GetReturnedAttributes (slot 19)",
                                        "Refresh (slot 20)",
                                        "CancelRefresh (slot 21)",
                                        "GetState (slot 22)",
                                        "SetState (slot 23)"};
  for (int slot = 1; slot < 24; ++slot) {
    Check(results[slot] == SlotResult(slot) && (reachedSlots & (1u << slot)) != 0, names[slot]);
  }
}

}  // namespace

int main() {
  const int blocksBefore = liveBlocks;
  if (!SetAEServerCallback(0, new EverySlot)) return 10;
  if (!InitOrvane(kHostClassId, 100)) return 11;

  IClassFactory* factory = nullptr;
  if (CoGetClassObject(kHostClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                       reinterpret_cast<void**>(&factory)) != S_OK)
    return 12;
  IOPCEventServer* server = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IOPCEventServer, reinterpret_cast<void**>(&server));
  factory->Release();
  if (created != S_OK) return 13;
  IOPCEventSubscriptionMgt* subscription = nullptr;
  DWORD revisedTime = 0, revisedSize = 0;
  if (server->CreateEventSubscription(TRUE, 0, 0, 7, IID_IOPCEventSubscriptionMgt,
                                      reinterpret_cast<IUnknown**>(&subscription), &revisedTime,
                                      &revisedSize) != S_OK)
    return 14;

  CallEverySlot(server, subscription);
  Check(reachedSlots == 0x00FFFFFEu, "every slot from 1 to 23 reached, and nothing else");

  Check(SetAEServerCallback(0, nullptr) != FALSE, "SetAEServerCallback(0, nullptr)");
  Check(destroyed, "the library destroyed the object through Destroy (the host's destructor ran)");
  Check(liveBlocks == blocksBefore, "the object's memory went back to the host's operator delete");

  subscription->Release();
  server->Release();
  Check(UninitOrvane() != FALSE, "UninitOrvane");
  if (failed) return 1;
  HostSay("msvc c++ host: the library reached slots 1 to 23 and destroyed the object through Destroy\n");
  return 0;
}
