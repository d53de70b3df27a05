// An Alarms and Events client in another process over the demo plant's
// limit alarms: it filters, selects an attribute, sees an alarm go active,
// refreshes, acknowledges and reads the condition's state, every call
// through orvane_ps.dll.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "crossprocess/plant_server.h"
#include "crossprocess/stack_sink.h"

namespace orv::xproc {
namespace {

class AeConditions : public PlantServerSuite {};

// Records what OnEvent brings; calls arrive on the RPC threads of this
// (multithreaded) test process.
class ConditionSink final : public StackSink<IOPCEventSink, &IID_IOPCEventSink> {
 public:
  // The sink lives on the test's stack, so remote references to it are cut before its members go.
  // This also covers the ways out of the test that never reach Unadvise, such as a failed ASSERT
  // or the skip.
  ~ConditionSink() { CoDisconnectObject(this, 0); }
  STDMETHODIMP OnEvent(OPCHANDLE, BOOL refresh, BOOL lastRefresh, DWORD count,
                       ONEVENTSTRUCT* events) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Counted per call and not per event, so a closing refresh call that carries no events still
    // counts.
    if (lastRefresh) ++refreshesEnded_;
    for (DWORD i = 0; i < count; ++i) {
      const ONEVENTSTRUCT& e = events[i];
      // The strings and attributes belong to the caller and are valid only during the call, so
      // everything the test needs later is copied. Null strings become empty ones, and the
      // attribute's type is read only when exactly one attribute came.
      seen_.push_back(Seen{refresh != FALSE, e.wChangeMask, e.wNewState, e.bAckRequired != FALSE,
                           e.szSource != nullptr ? e.szSource : OLESTR(""),
                           e.szActorID != nullptr ? e.szActorID : OLESTR(""), e.ftActiveTime, e.dwCookie,
                           e.dwNumEventAttrs,
                           e.dwNumEventAttrs == 1 ? e.pEventAttributes[0].vt : VARTYPE{VT_EMPTY}});
    }
    return S_OK;
  }

  struct Seen {
    bool refresh;
    WORD changeMask;
    WORD newState;
    bool ackRequired;
    WString source, actor;
    FILETIME activeTime;
    DWORD cookie;
    DWORD attributeCount;
    VARTYPE attributeType;
  };
  // Returns a copy, so the test can loop over it without the lock while further events arrive.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  int refreshesEnded() {
    std::lock_guard<std::mutex> hold(mutex_);
    return refreshesEnded_;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
  int refreshesEnded_ = 0;
};

// Polls every 20 ms until the condition holds or the timeout passes. The condition is checked
// before the clock, so it is tried at least once.
template <typename Condition>
bool WaitUntil(Condition&& condition, DWORD timeoutMs = 30000) {
  const ULONGLONG start = GetTickCount64();
  while (!condition()) {
    if (GetTickCount64() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

TEST_F(AeConditions, SubscribeSeeAnAlarmRefreshAcknowledgeAndReadItsState) {
  Ref<IOPCEventServer> events;
  ASSERT_EQ(server()->QueryInterface(IID_IOPCEventServer, events.out()), S_OK);
  DWORD filters = 0;
  ASSERT_EQ(events->QueryAvailableFilters(&filters), S_OK);
  EXPECT_EQ(filters, static_cast<DWORD>(OPC_FILTER_BY_EVENT | OPC_FILTER_BY_CATEGORY |
                                        OPC_FILTER_BY_SEVERITY | OPC_FILTER_BY_AREA | OPC_FILTER_BY_SOURCE));

  Ref<IOPCEventSubscriptionMgt> subscription;
  DWORD revisedBufferTime = 0, revisedMaxSize = 0;
  ASSERT_EQ(events->CreateEventSubscription(TRUE, 0, 0, 5, IID_IOPCEventSubscriptionMgt,
                                            reinterpret_cast<IUnknown**>(subscription.out()),
                                            &revisedBufferTime, &revisedMaxSize),
            S_OK);
  // The category ID. The filter lets only this category through, and the attribute selected below
  // is selected for the same one.
  DWORD level[] = {2};
  LPWSTR noNames[] = {nullptr};  // arrays of no element: given all the same, for the marshalling
  ASSERT_EQ(subscription->SetFilter(OPC_CONDITION_EVENT, 1, level, 0, 1000, 0, noNames, 0, noNames), S_OK);
  // One attribute ID is selected, so each event of the category should carry one attribute, which
  // the sink's attributeCount and attributeType check.
  DWORD currentValue[] = {3};
  ASSERT_EQ(subscription->SelectReturnedAttributes(2, 1, currentValue), S_OK);
  BOOL active = FALSE;
  DWORD bufferTime = 1, maxSize = 0;
  OPCHANDLE handle = 0;
  ASSERT_EQ(subscription->GetState(&active, &bufferTime, &maxSize, &handle), S_OK);
  EXPECT_TRUE(active);
  // The 5 given to CreateEventSubscription comes back as the client's own handle.
  EXPECT_EQ(handle, 5u);

  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(subscription->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(
      container->FindConnectionPoint(IID_IOPCEventSink, reinterpret_cast<IConnectionPoint**>(point.out())),
      S_OK);
  ConditionSink sink;
  DWORD cookie = 0;
  // Advised only after the filter and the attributes are set, so no event reaches the sink in
  // another shape.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  // An alarm goes active and waits for its acknowledgement.
  ConditionSink::Seen alarm{};
  // Events of a refresh are passed over, as only a fresh activation will do. The whole record is
  // kept because its source, active time and cookie are what the acknowledgement must quote.
  ASSERT_TRUE(WaitUntil([&] {
    for (const ConditionSink::Seen& e : sink.seen()) {
      if (!e.refresh && (e.newState & OPC_CONDITION_ACTIVE) != 0 && e.ackRequired) {
        alarm = e;
        return true;
      }
    }
    return false;
  })) << "no alarm within 30 s";
  EXPECT_EQ(alarm.attributeCount, 1u);
  EXPECT_EQ(alarm.attributeType, VT_R8) << "the tag's current value";

  // The refresh brings it again (active or still unacknowledged), the last
  // call marked.
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  // One refresh was asked for, so one call marked as the last is expected. Its events have been
  // recorded by the time the count is seen, unless calls overtake each other on the RPC threads.
  ASSERT_TRUE(WaitUntil([&] { return sink.refreshesEnded() == 1; })) << "no last refresh call";
  bool refreshed = false;
  for (const ConditionSink::Seen& e : sink.seen())
    refreshed = refreshed || (e.refresh && e.source == alarm.source);
  EXPECT_TRUE(refreshed);

  // The arrays run in parallel, one element for each condition to acknowledge. The source pointer
  // reaches into alarm, which must stay unchanged while these arrays are in use; the casts are
  // there because the interface takes non-const strings.
  LPWSTR sources[] = {const_cast<LPWSTR>(alarm.source.c_str())};
  LPWSTR names[] = {const_cast<LPWSTR>(OLESTR("Level"))};
  // Time and cookie name one particular activation. If the condition has gone active again since,
  // the time no longer matches and the answer is OPC_E_INVALIDTIME.
  FILETIME times[] = {alarm.activeTime};
  DWORD cookies[] = {alarm.cookie};
  HRESULT* errors = nullptr;
  const HRESULT acked =
      events->AckCondition(1, const_cast<LPWSTR>(OLESTR("tester")), const_cast<LPWSTR>(OLESTR("seen")),
                           sources, names, times, cookies, &errors);
  // The error array is allocated for the caller and read before the overall result, because the
  // entry tells a renewed alarm from a real failure.
  ASSERT_NE(errors, nullptr);
  // The simulation may have raised the same alarm anew meanwhile.
  if (errors[0] == OPC_E_INVALIDTIME) {
    CoTaskMemFree(errors);
    GTEST_SKIP() << "the alarm came back before it was acknowledged";
  }
  EXPECT_EQ(acked, S_OK);
  EXPECT_EQ(errors[0], S_OK);
  CoTaskMemFree(errors);
  // The acknowledgement also comes back as an event. Matching the source, the change bit and the
  // actor keeps out other alarms and the earlier activation of this one.
  EXPECT_TRUE(WaitUntil([&] {
    for (const ConditionSink::Seen& e : sink.seen()) {
      if (e.source == alarm.source && (e.changeMask & OPC_CHANGE_ACK_STATE) != 0 &&
          e.actor == OLESTR("tester"))
        return true;
    }
    return false;
  })) << "no acknowledgement event";

  OPCCONDITIONSTATE* state = nullptr;
  // No attributes are asked for, but the array is still a real one, as with the filter's empty
  // lists.
  DWORD noAttributes[] = {0};
  ASSERT_EQ(events->GetConditionState(sources[0], names[0], 0, noAttributes, &state), S_OK);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->wState & OPC_CONDITION_ACKED, 0);
  EXPECT_EQ(WString(state->szAcknowledgerID), OLESTR("tester"));
  EXPECT_EQ(WString(state->szComment), OLESTR("seen"));
  EXPECT_EQ(state->dwNumSCs, 4u);
  // Each string and each array is an allocation of its own. The strings go before the arrays that
  // point to them, and the structure goes last because the loop still reads dwNumSCs from it.
  CoTaskMemFree(state->szActiveSubCondition);
  CoTaskMemFree(state->szASCDefinition);
  CoTaskMemFree(state->szASCDescription);
  CoTaskMemFree(state->szAcknowledgerID);
  CoTaskMemFree(state->szComment);
  for (DWORD i = 0; i < state->dwNumSCs; ++i) {
    CoTaskMemFree(state->pszSCNames[i]);
    CoTaskMemFree(state->pszSCDefinitions[i]);
    CoTaskMemFree(state->pszSCDescriptions[i]);
  }
  CoTaskMemFree(state->pszSCNames);
  CoTaskMemFree(state->pszSCDefinitions);
  CoTaskMemFree(state->pdwSCSeverities);
  CoTaskMemFree(state->pszSCDescriptions);
  CoTaskMemFree(state);

  // A second acknowledgement with the same time and cookie changes nothing: the call as a whole
  // gives S_FALSE and the entry says why. OPC_E_INVALIDTIME is accepted too, since the simulation
  // may have raised the alarm again by now.
  errors = nullptr;
  ASSERT_EQ(events->AckCondition(1, const_cast<LPWSTR>(OLESTR("tester")), const_cast<LPWSTR>(OLESTR("")),
                                 sources, names, times, cookies, &errors),
            S_FALSE);
  EXPECT_TRUE(errors[0] == OPC_S_ALREADYACKED || errors[0] == OPC_E_INVALIDTIME) << std::hex << errors[0];
  CoTaskMemFree(errors);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace orv::xproc
