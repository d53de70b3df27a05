// IOPCEventServer on the server object: the answers of the default
// event-callback object and of a host's derived one, the out-pointer checks
// ahead of them, and SetAEServerCallback's replacement rules.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/boundary.h"
#include "events/events_fixture.h"

namespace orv::test {
namespace {

// Client calls on IOPCEventServer are checked against whichever callback object is installed: the
// default one, none at all, or a derived one that counts calls, changes answers or blocks inside a
// call. Tables of small lambdas let one loop run the same check over many methods. Out-pointers
// often start as a marker such as 1, which shows whether null was really written. Arrays and texts
// come back as task memory that the tests free. Derived objects keep references or pointers to
// counters of the test, which must be alive whenever the object touches them.
uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Frees a task-memory array of task-memory strings and returns the texts.
std::vector<Text> TakeTexts(LPWSTR* texts, DWORD count) {
  std::vector<Text> result;
  // With a count of 0 the loop is skipped and CoTaskMemFree accepts null, so the result of an
  // empty or failed query can be passed in as it is.
  for (DWORD i = 0; i < count; ++i) {
    result.push_back(TextOrNull(texts[i]));
    CoTaskMemFree(texts[i]);
  }
  CoTaskMemFree(texts);
  return result;
}

class EventServerTest : public EventsTest {};

TEST_F(EventServerTest, IsOneInterfaceObjectOfTheServerObject) {
  COPCServer* server = Connect();
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IOPCEventServer, &first), S_OK);
  ASSERT_EQ(server->QueryInterface(IID_IOPCEventServer, &second), S_OK);
  EXPECT_EQ(first, second);
  // One reference from the connection plus one for each QueryInterface makes 3. The interface has
  // no count of its own that could keep it alive apart from the server object.
  EXPECT_EQ(server->refCount(), 3u) << "both references count on the server object";
  void* identity = nullptr;
  // COM identity: asking any interface of an object for IUnknown must give the same pointer. The
  // server is cast to IUnknown before void, because the address of a base may differ from that of
  // the whole object.
  ASSERT_EQ(static_cast<IUnknown*>(first)->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<void*>(static_cast<IUnknown*>(server)));
  static_cast<IUnknown*>(identity)->Release();
  static_cast<IUnknown*>(first)->Release();
  static_cast<IUnknown*>(second)->Release();
  // The identity pointer was a third extra reference, so three releases are needed to get back to
  // the connection's own.
  EXPECT_EQ(server->refCount(), 1u);
}

TEST_F(EventServerTest, DefaultStatusReportsTheServerObjectsCreationTime) {
  SetVendorInfoA(OLESTR("Plant 7"));
  COPCServer* connection = nullptr;
  IOPCEventServer* server = EventServer(&connection);
  FILETIME before{}, after{};
  // The current time in the status cannot be known exactly, so it is bracketed by one reading
  // before the call and one after. Equal values are allowed, since the clock may not advance
  // between two readings.
  CoFileTimeNow(&before);
  OPCEVENTSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  CoFileTimeNow(&after);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->dwServerState, OPCAE_STATUS_RUNNING);
  EXPECT_EQ(status->wMajorVersion, 0);
  EXPECT_EQ(status->wMinorVersion, 0);
  EXPECT_EQ(status->wBuildNumber, 0);
  EXPECT_EQ(status->wReserved, 0);
  EXPECT_EQ(TextOrNull(status->szVendorInfo), Text(OLESTR("Plant 7")));
  // The last update time is the creation time of this connection's server object, while the start
  // time checked next belongs to the whole library.
  EXPECT_EQ(Ticks(status->ftLastUpdateTime), Ticks(connection->createTime()));
  {
    // The start time is shared library state and is read under the library lock; the inner scope
    // gives the lock back right after the comparison.
    LockGuard guard(Library().lock);
    EXPECT_EQ(Ticks(status->ftStartTime), Ticks(Library().startTime));
  }
  EXPECT_GE(Ticks(status->ftCurrentTime), Ticks(before));
  EXPECT_LE(Ticks(status->ftCurrentTime), Ticks(after));
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
}

// The two vectors run in parallel: the same index in both describes one category, so they must
// have equal length.
struct CategoryCase {
  DWORD eventType;
  std::vector<DWORD> ids;
  std::vector<Text> descriptions;
};

TEST_F(EventServerTest, DefaultCategoriesFollowTheEventTypeBits) {
  // The simple bit selects category 1 and the condition bit selects 2 and 3. The tracking bit adds
  // nothing: together with simple it gives {1}, and alone it gives an empty list, still with S_OK.
  const CategoryCase cases[] = {
      {OPC_ALL_EVENTS, {1, 2, 3}, {OLESTR("System Message"), OLESTR("Level"), OLESTR("Discrete")}},
      {OPC_CONDITION_EVENT, {2, 3}, {OLESTR("Level"), OLESTR("Discrete")}},
      {OPC_SIMPLE_EVENT, {1}, {OLESTR("System Message")}},
      {OPC_SIMPLE_EVENT | OPC_TRACKING_EVENT, {1}, {OLESTR("System Message")}},
      {OPC_TRACKING_EVENT, {}, {}},
      {0, {}, {}},
  };
  IOPCEventServer* server = EventServer();
  for (const CategoryCase& c : cases) {
    SCOPED_TRACE(c.eventType);
    // Values no successful call would leave behind, so an output the server forgot to write shows
    // up in the checks.
    DWORD count = 99;
    DWORD* ids = reinterpret_cast<DWORD*>(1);
    LPWSTR* texts = reinterpret_cast<LPWSTR*>(1);
    ASSERT_EQ(server->QueryEventCategories(c.eventType, &count, &ids, &texts), S_OK);
    ASSERT_EQ(count, c.ids.size());
    // An empty answer must carry null arrays, not the markers. Skipping the rest keeps a marker
    // that was left in place from being read or freed.
    if (count == 0) {
      EXPECT_EQ(ids, nullptr);
      EXPECT_EQ(texts, nullptr);
      continue;
    }
    EXPECT_EQ(std::vector<DWORD>(ids, ids + count), c.ids);
    // The ids were copied into a vector for the comparison above, so their array can go now;
    // TakeTexts frees the other one.
    CoTaskMemFree(ids);
    EXPECT_EQ(TakeTexts(texts, count), c.descriptions);
  }
}

TEST_F(EventServerTest, DefaultConditionAndSubConditionNames) {
  IOPCEventServer* server = EventServer();
  const std::pair<DWORD, const WCHAR*> conditions[] = {
      {1, OLESTR("Informational Text")}, {2, OLESTR("Level Alarm")}, {3, OLESTR("Discrete Alarm")}};
  for (const auto& [category, name] : conditions) {
    DWORD count = 0;
    LPWSTR* names = nullptr;
    ASSERT_EQ(server->QueryConditionNames(category, &count, &names), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(TakeTexts(names, count), std::vector<Text>{name});
  }
  // 0 and 4 lie just outside the known categories 1 to 3, and the last value is the largest DWORD.
  // A refusal still has to clear both outputs.
  for (DWORD category : {0u, 4u, 0xFFFFFFFFu}) {
    DWORD count = 7;
    LPWSTR* names = reinterpret_cast<LPWSTR*>(1);
    EXPECT_EQ(server->QueryConditionNames(category, &count, &names), E_INVALIDARG) << category;
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
  }

  // The parameter is a non-const pointer, so the name is held in a writable array, which also lets
  // the test notice a change made to it.
  WCHAR level[] = OLESTR("Level Alarm");
  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(server->QuerySubConditionNames(level, &count, &names), S_OK);
  ASSERT_EQ(count, 4u);
  // The order is part of the answer: from the lowest limit to the highest.
  EXPECT_EQ(TakeTexts(names, count),
            (std::vector<Text>{OLESTR("Lo Lo"), OLESTR("Lo"), OLESTR("Hi"), OLESTR("Hi Hi")}));
  EXPECT_EQ(Text(level), Text(OLESTR("Level Alarm"))) << "the caller's name is left as it was";

  // Only the exact name: any other, or none, has no sub-conditions, and the
  // array comes back null rather than as the caller left it.
  WCHAR lower[] = OLESTR("level alarm");
  WCHAR longer[] = OLESTR("Level Alarm ");
  WCHAR shorter[] = OLESTR("Level");
  for (LPWSTR other : {lower, longer, shorter, static_cast<LPWSTR>(nullptr)}) {
    count = 9;
    names = reinterpret_cast<LPWSTR*>(1);
    // A failure prints the length of the name, which tells the cases apart: 11 for the lower-case
    // one, 12 with the trailing space, 5 for the short one.
    EXPECT_EQ(server->QuerySubConditionNames(other, &count, &names), S_OK) << TextOrNull(other).size();
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
  }
}

// The four arrays of an acknowledgement of `count` (at most 3) conditions.
struct Acknowledgement {
  // Everything starts as null or zero. The arrays themselves are still valid pointers, which is
  // enough where a test needs the arrays to be present but not their contents.
  LPWSTR sources[3] = {};
  LPWSTR conditions[3] = {};
  FILETIME activeTimes[3] = {};
  DWORD cookies[3] = {};
};

TEST_F(EventServerTest, DefaultAcknowledgesNothing) {
  IOPCEventServer* server = EventServer();
  WCHAR who[] = OLESTR("operator");
  WCHAR source[] = OLESTR("Tank1.Level");
  WCHAR condition[] = OLESTR("Level");
  Acknowledgement ack;
  for (int i = 0; i < 3; ++i) {
    ack.sources[i] = source;
    ack.conditions[i] = condition;
  }
  HRESULT* errors = nullptr;
  // S_FALSE means the call itself worked but not every condition was acknowledged; the reason for
  // each one is in the errors array, which the caller has to free.
  ASSERT_EQ(
      server->AckCondition(3, who, who, ack.sources, ack.conditions, ack.activeTimes, ack.cookies, &errors),
      S_FALSE);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], E_INVALIDARG);
  EXPECT_EQ(errors[1], E_INVALIDARG);
  EXPECT_EQ(errors[2], E_INVALIDARG);
  CoTaskMemFree(errors);
  // A count of 0 refuses the whole call, so no errors array is returned and the marker has to
  // become null. Such a call does reach the callback object, as the count test below shows, so
  // this answer is the default object's.
  errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(server->AckCondition(0, who, who, nullptr, nullptr, nullptr, nullptr, &errors), E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);
}

// Every forwarding method with valid arguments, and the result it gives.
struct ForwardedCall {
  const char* method;
  // The server is a parameter, so one table can be run with different callback objects installed;
  // the method name only labels failures.
  std::function<HRESULT(IOPCEventServer&)> call;
};

std::vector<ForwardedCall> NotImplementedByDefault() {
  // Static, because the lambdas use it without capturing it and run after this function has
  // returned.
  static WCHAR text[] = OLESTR("X");
  return {
      {"QuerySourceConditions",
       [](IOPCEventServer& s) {
         // Outputs in this table stay uninitialised: nothing reads or frees them, only the result
         // is compared.
         DWORD n;
         LPWSTR* names;
         return s.QuerySourceConditions(text, &n, &names);
       }},
      {"QueryEventAttributes",
       [](IOPCEventServer& s) {
         DWORD n;
         DWORD* ids;
         LPWSTR* texts;
         VARTYPE* types;
         return s.QueryEventAttributes(1, &n, &ids, &texts, &types);
       }},
      {"TranslateToItemIDs",
       [](IOPCEventServer& s) {
         LPWSTR* items;
         LPWSTR* nodes;
         CLSID* classes;
         return s.TranslateToItemIDs(text, 1, text, text, 0, nullptr, &items, &nodes, &classes);
       }},
      {"GetConditionState",
       [](IOPCEventServer& s) {
         OPCCONDITIONSTATE* state;
         return s.GetConditionState(text, text, 0, nullptr, &state);
       }},
      {"EnableConditionByArea", [](IOPCEventServer& s) { return s.EnableConditionByArea(0, nullptr); }},
      {"EnableConditionBySource", [](IOPCEventServer& s) { return s.EnableConditionBySource(0, nullptr); }},
      {"DisableConditionByArea", [](IOPCEventServer& s) { return s.DisableConditionByArea(0, nullptr); }},
      {"DisableConditionBySource", [](IOPCEventServer& s) { return s.DisableConditionBySource(0, nullptr); }},
      {"CreateAreaBrowser",
       [](IOPCEventServer& s) {
         IUnknown* browser;
         return s.CreateAreaBrowser(IID_IUnknown, &browser);
       }},
  };
}

std::vector<ForwardedCall> AnsweredByDefault() {
  static WCHAR text[] = OLESTR("Level Alarm");
  return {
      {"GetStatus",
       [](IOPCEventServer& s) {
         // This table also runs with no callback object, where the calls fail. Outputs therefore
         // start out null and are freed whatever the result.
         OPCEVENTSERVERSTATUS* status = nullptr;
         const HRESULT hr = s.GetStatus(&status);
         // The vendor text has to be freed before the structure that holds the only pointer to it,
         // and only if there is a structure.
         if (status != nullptr) CoTaskMemFree(status->szVendorInfo);
         CoTaskMemFree(status);
         return hr;
       }},
      {"QueryAvailableFilters",
       [](IOPCEventServer& s) {
         DWORD mask = 99;
         const HRESULT hr = s.QueryAvailableFilters(&mask);
         // An S_OK with the 99 still in place, or with any filter bit set, becomes E_UNEXPECTED
         // and fails the caller's comparison. A failure code passes through unchanged.
         return hr == S_OK && mask != 0 ? E_UNEXPECTED : hr;
       }},
      {"QueryEventCategories",
       [](IOPCEventServer& s) {
         DWORD n = 0;
         DWORD* ids = nullptr;
         LPWSTR* texts = nullptr;
         const HRESULT hr = s.QueryEventCategories(OPC_SIMPLE_EVENT, &n, &ids, &texts);
         CoTaskMemFree(ids);
         TakeTexts(texts, n);
         return hr;
       }},
      {"QueryConditionNames",
       [](IOPCEventServer& s) {
         DWORD n = 0;
         LPWSTR* names = nullptr;
         const HRESULT hr = s.QueryConditionNames(2, &n, &names);
         TakeTexts(names, n);
         return hr;
       }},
      {"QuerySubConditionNames",
       [](IOPCEventServer& s) {
         DWORD n = 0;
         LPWSTR* names = nullptr;
         const HRESULT hr = s.QuerySubConditionNames(text, &n, &names);
         TakeTexts(names, n);
         return hr;
       }},
  };
}

// AckCondition is in neither table, because its default answer depends on the count: S_FALSE for
// three conditions, E_INVALIDARG for none.
TEST_F(EventServerTest, DefaultAnswersTheRestWithNotImplemented) {
  IOPCEventServer* server = EventServer();
  for (const ForwardedCall& c : NotImplementedByDefault()) EXPECT_EQ(c.call(*server), E_NOTIMPL) << c.method;
  for (const ForwardedCall& c : AnsweredByDefault()) EXPECT_EQ(c.call(*server), S_OK) << c.method;
}

TEST_F(EventServerTest, WithoutAnObjectEveryQueryIsNotImplemented) {
  IOPCEventServer* server = EventServer();
  // Passing null removes the default object as well, so even the methods that normally answer S_OK
  // have nothing to ask.
  ASSERT_TRUE(SetAEServerCallback(0, nullptr));
  for (const ForwardedCall& c : NotImplementedByDefault()) EXPECT_EQ(c.call(*server), E_NOTIMPL) << c.method;
  for (const ForwardedCall& c : AnsweredByDefault()) EXPECT_EQ(c.call(*server), E_NOTIMPL) << c.method;
  // No object is there to write this output, so the null expected afterwards has to come from the
  // server itself.
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  Acknowledgement ack;
  EXPECT_EQ(server->AckCondition(1, nullptr, nullptr, ack.sources, ack.conditions, ack.activeTimes,
                                 ack.cookies, &errors),
            E_NOTIMPL);
  EXPECT_EQ(errors, nullptr);
  // Subscriptions are the library's own: they are still made.
  Subscription s = Subscribe(server, 1);
  ASSERT_TRUE(s.management);
  BOOL active;
  DWORD buffer, size;
  OPCHANDLE handle;
  EXPECT_EQ(s.management->GetState(&active, &buffer, &size, &handle), E_NOTIMPL);
}

// A host object that counts the calls that reach it.
class CountingCallback : public CQzAExCallback {
 public:
  // The counter belongs to the test, which can read it without keeping a pointer to an object
  // whose lifetime SetAEServerCallback now controls.
  explicit CountingCallback(std::atomic<int>& calls) : calls_(calls) {}
  // This method and the next four count and then let the base fill in the outputs, so their
  // callers get complete answers. The remaining overrides only count.
  HRESULT STDMETHODCALLTYPE GetStatus(OPCEVENTSERVERSTATUS** s, FILETIME t) override {
    ++calls_;
    return CQzAExCallback::GetStatus(s, t);
  }
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* m) override {
    ++calls_;
    return CQzAExCallback::QueryAvailableFilters(m);
  }
  HRESULT STDMETHODCALLTYPE QueryEventCategories(DWORD t, DWORD* n, DWORD** i, LPWSTR** d) override {
    ++calls_;
    return CQzAExCallback::QueryEventCategories(t, n, i, d);
  }
  HRESULT STDMETHODCALLTYPE QueryConditionNames(DWORD c, DWORD* n, LPWSTR** names) override {
    ++calls_;
    return CQzAExCallback::QueryConditionNames(c, n, names);
  }
  HRESULT STDMETHODCALLTYPE QuerySubConditionNames(LPWSTR c, DWORD* n, LPWSTR** names) override {
    ++calls_;
    return CQzAExCallback::QuerySubConditionNames(c, n, names);
  }
  HRESULT STDMETHODCALLTYPE QuerySourceConditions(LPWSTR, DWORD*, LPWSTR**) override {
    // The comma operator counts first and then yields S_OK. The outputs are not written, so a
    // caller that finds null in them knows the server cleared them before forwarding. The
    // overrides below work in the same way.
    return ++calls_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryEventAttributes(DWORD, DWORD*, DWORD**, LPWSTR**, VARTYPE**) override {
    return ++calls_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE TranslateToItemIDs(LPWSTR, DWORD, LPWSTR, LPWSTR, DWORD, DWORD*, LPWSTR**,
                                               LPWSTR**, CLSID**) override {
    return ++calls_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConditionState(LPWSTR, LPWSTR, DWORD, DWORD*, OPCCONDITIONSTATE**) override {
    return ++calls_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE AckCondition(DWORD, LPWSTR, LPWSTR, LPWSTR*, LPWSTR*, FILETIME*, DWORD*,
                                         HRESULT**) override {
    return ++calls_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateAreaBrowser(REFIID, LPUNKNOWN*) override { return ++calls_, S_OK; }
  HRESULT STDMETHODCALLTYPE EnableConditionByArea(DWORD, LPWSTR*) override { return ++calls_, S_OK; }
  HRESULT STDMETHODCALLTYPE EnableConditionBySource(DWORD, LPWSTR*) override { return ++calls_, S_OK; }
  HRESULT STDMETHODCALLTYPE DisableConditionByArea(DWORD, LPWSTR*) override { return ++calls_, S_OK; }
  HRESULT STDMETHODCALLTYPE DisableConditionBySource(DWORD, LPWSTR*) override { return ++calls_, S_OK; }

 private:
  std::atomic<int>& calls_;
};

TEST_F(EventServerTest, NullOutPointersNeverReachTheObject) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(SetAEServerCallback(0, new CountingCallback(calls)));
  IOPCEventServer* s = EventServer();
  WCHAR text[] = OLESTR("Level Alarm");
  DWORD n = 0;
  DWORD* ids = nullptr;
  LPWSTR* texts = nullptr;
  VARTYPE* types = nullptr;
  LPWSTR* more = nullptr;
  CLSID* classes = nullptr;
  // The lambdas capture the server and the outputs and ignore their parameter, which is there only
  // to fit the table's type. Methods with several outputs get one row for each, with that pointer
  // null and the other outputs valid, so no output's check can hide behind another's.
  const ForwardedCall cases[] = {
      {"GetStatus", [&](IOPCEventServer&) { return s->GetStatus(nullptr); }},
      {"QueryAvailableFilters", [&](IOPCEventServer&) { return s->QueryAvailableFilters(nullptr); }},
      {"QueryEventCategories count",
       [&](IOPCEventServer&) { return s->QueryEventCategories(7, nullptr, &ids, &texts); }},
      {"QueryEventCategories ids",
       [&](IOPCEventServer&) { return s->QueryEventCategories(7, &n, nullptr, &texts); }},
      {"QueryEventCategories texts",
       [&](IOPCEventServer&) { return s->QueryEventCategories(7, &n, &ids, nullptr); }},
      {"QueryConditionNames count",
       [&](IOPCEventServer&) { return s->QueryConditionNames(1, nullptr, &texts); }},
      {"QueryConditionNames names", [&](IOPCEventServer&) { return s->QueryConditionNames(1, &n, nullptr); }},
      {"QuerySubConditionNames count",
       [&](IOPCEventServer&) { return s->QuerySubConditionNames(text, nullptr, &texts); }},
      {"QuerySubConditionNames names",
       [&](IOPCEventServer&) { return s->QuerySubConditionNames(text, &n, nullptr); }},
      {"QuerySourceConditions count",
       [&](IOPCEventServer&) { return s->QuerySourceConditions(text, nullptr, &texts); }},
      {"QuerySourceConditions names",
       [&](IOPCEventServer&) { return s->QuerySourceConditions(text, &n, nullptr); }},
      {"QueryEventAttributes count",
       [&](IOPCEventServer&) { return s->QueryEventAttributes(1, nullptr, &ids, &texts, &types); }},
      {"QueryEventAttributes ids",
       [&](IOPCEventServer&) { return s->QueryEventAttributes(1, &n, nullptr, &texts, &types); }},
      {"QueryEventAttributes texts",
       [&](IOPCEventServer&) { return s->QueryEventAttributes(1, &n, &ids, nullptr, &types); }},
      {"QueryEventAttributes types",
       [&](IOPCEventServer&) { return s->QueryEventAttributes(1, &n, &ids, &texts, nullptr); }},
      {"TranslateToItemIDs items",
       [&](IOPCEventServer&) {
         return s->TranslateToItemIDs(text, 1, text, text, 0, nullptr, nullptr, &more, &classes);
       }},
      {"TranslateToItemIDs nodes",
       [&](IOPCEventServer&) {
         return s->TranslateToItemIDs(text, 1, text, text, 0, nullptr, &texts, nullptr, &classes);
       }},
      {"TranslateToItemIDs classes",
       [&](IOPCEventServer&) {
         return s->TranslateToItemIDs(text, 1, text, text, 0, nullptr, &texts, &more, nullptr);
       }},
      {"GetConditionState",
       [&](IOPCEventServer&) { return s->GetConditionState(text, text, 0, nullptr, nullptr); }},
      {"AckCondition",
       [&](IOPCEventServer&) {
         return s->AckCondition(1, text, text, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"CreateAreaBrowser", [&](IOPCEventServer&) { return s->CreateAreaBrowser(IID_IUnknown, nullptr); }},
  };
  for (const ForwardedCall& c : cases) EXPECT_EQ(c.call(*s), E_INVALIDARG) << c.method;
  EXPECT_EQ(calls.load(), 0);
  // The counterpart to the zero above: one valid call raises the count to 1, which proves that the
  // counting object was installed and reachable all along.
  EXPECT_EQ(s->QueryAvailableFilters(&n), S_OK);
  EXPECT_EQ(calls.load(), 1);
}

// Every method with a count of the client's elements, called with `count`
// and the given arrays (one element each, or null).
struct CountedEventCall {
  const char* method;
  // With withArrays false the client's arrays are passed as null while the count stays as given,
  // so a count and its arrays can be made to disagree.
  std::function<HRESULT(IOPCEventServer&, DWORD count, bool withArrays)> call;
};

std::vector<CountedEventCall> CountedEventCalls() {
  // Static storage, since the lambdas run after this function returns. Each array has exactly one
  // element, so any larger count overstates it.
  static WCHAR text[] = OLESTR("Level");
  static LPWSTR texts[] = {text};
  static DWORD ids[] = {1};
  static FILETIME times[1] = {};
  return {
      {"TranslateToItemIDs",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         LPWSTR* items = reinterpret_cast<LPWSTR*>(1);
         LPWSTR* nodes = reinterpret_cast<LPWSTR*>(1);
         CLSID* classes = reinterpret_cast<CLSID*>(1);
         const HRESULT hr =
             s.TranslateToItemIDs(text, 2, text, text, n, arrays ? ids : nullptr, &items, &nodes, &classes);
         // An output left at its marker is reported as E_UNEXPECTED, which fails the caller both
         // where it expects a refusal and where it expects S_OK. Clearing is thus checked on
         // either path.
         return items == nullptr && nodes == nullptr && classes == nullptr ? hr : E_UNEXPECTED;
       }},
      {"GetConditionState",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         OPCCONDITIONSTATE* state = reinterpret_cast<OPCCONDITIONSTATE*>(1);
         const HRESULT hr = s.GetConditionState(text, text, n, arrays ? ids : nullptr, &state);
         return state == nullptr ? hr : E_UNEXPECTED;
       }},
      {"EnableConditionByArea",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         return s.EnableConditionByArea(n, arrays ? texts : nullptr);
       }},
      {"EnableConditionBySource",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         return s.EnableConditionBySource(n, arrays ? texts : nullptr);
       }},
      {"DisableConditionByArea",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         return s.DisableConditionByArea(n, arrays ? texts : nullptr);
       }},
      {"DisableConditionBySource",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         return s.DisableConditionBySource(n, arrays ? texts : nullptr);
       }},
      {"AckCondition",
       [](IOPCEventServer& s, DWORD n, bool arrays) {
         HRESULT* errors = reinterpret_cast<HRESULT*>(1);
         // All four arrays are present or absent together here; the test below leaves them out one
         // at a time.
         const HRESULT hr = arrays
                                ? s.AckCondition(n, text, text, texts, texts, times, ids, &errors)
                                : s.AckCondition(n, text, text, nullptr, nullptr, nullptr, nullptr, &errors);
         return errors == nullptr ? hr : E_UNEXPECTED;
       }},
  };
}

// A count no client can mean (with arrays of one element, as a lying client
// passes them), and a count of elements without their arrays, are refused
// before the host's object is called: it would read past the arrays.
TEST_F(EventServerTest, CountsAboveTheLimitAndMissingArraysNeverReachTheObject) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(SetAEServerCallback(0, new CountingCallback(calls)));
  IOPCEventServer* server = EventServer();
  for (const CountedEventCall& c : CountedEventCalls()) {
    // Here the arrays are present, so only the number can cause the refusal. The call after the
    // loop does the reverse: a count of 1 is fine and only the arrays are missing. The first count
    // is the smallest one over the limit, the last the largest a DWORD can hold.
    for (DWORD count : {kMaxCountPerCall + 1, DWORD{100'000'000}, DWORD{0xFFFFFFFF}})
      EXPECT_EQ(c.call(*server, count, true), E_INVALIDARG) << c.method << " count " << count;
    EXPECT_EQ(c.call(*server, 1, false), E_INVALIDARG) << c.method << " without arrays";
  }
  EXPECT_EQ(calls.load(), 0);
  // Each array of an acknowledgement counts.
  WCHAR text[] = OLESTR("Level");
  Acknowledgement ack;
  // Only the first entry is needed, as the count is 1 in the calls below. With everything else
  // valid, each of them fails for the one array it leaves out.
  ack.sources[0] = ack.conditions[0] = text;
  HRESULT* errors = nullptr;
  EXPECT_EQ(
      server->AckCondition(1, text, text, nullptr, ack.conditions, ack.activeTimes, ack.cookies, &errors),
      E_INVALIDARG);
  EXPECT_EQ(server->AckCondition(1, text, text, ack.sources, nullptr, ack.activeTimes, ack.cookies, &errors),
            E_INVALIDARG);
  EXPECT_EQ(server->AckCondition(1, text, text, ack.sources, ack.conditions, nullptr, ack.cookies, &errors),
            E_INVALIDARG);
  EXPECT_EQ(
      server->AckCondition(1, text, text, ack.sources, ack.conditions, ack.activeTimes, nullptr, &errors),
      E_INVALIDARG);
  EXPECT_EQ(calls.load(), 0);
  // The limit itself, and a count of 0 without arrays, reach the object.
  for (const CountedEventCall& c : CountedEventCalls())
    EXPECT_EQ(c.call(*server, 0, false), S_OK) << c.method;
  // An accepted count promises that many readable elements, so this call gets an array of the full
  // length, with every entry pointing to the same text.
  std::vector<LPWSTR> areas(kMaxCountPerCall, text);
  EXPECT_EQ(server->EnableConditionByArea(kMaxCountPerCall, areas.data()), S_OK);
  // One call for each of the seven counted methods with a count of 0, plus the one at the limit:
  // 8. The refused calls before them added nothing.
  EXPECT_EQ(calls.load(), static_cast<int>(CountedEventCalls().size()) + 1);
}

// A host's richer event space: its own status vendor text and condition
// names; everything else stays the base class's.
class PlantEvents : public CQzAExCallback {
 public:
  // The counter is optional: a test that does not follow the object's lifetime passes nothing, and
  // the destructor then skips it.
  explicit PlantEvents(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
  ~PlantEvents() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  HRESULT STDMETHODCALLTYPE GetStatus(OPCEVENTSERVERSTATUS** status, FILETIME lastUpdate) override {
    // The base allocates and fills the whole structure, and the override then changes two fields.
    // On failure there may be no structure to change, so the result is returned before the first
    // dereference.
    const HRESULT hr = CQzAExCallback::GetStatus(status, lastUpdate);
    if (FAILED(hr)) return hr;
    (*status)->wMajorVersion = 3;
    // The base's text is freed before its pointer is overwritten, or it would leak. The
    // replacement is task memory as well, because the client frees it with CoTaskMemFree.
    CoTaskMemFree((*status)->szVendorInfo);
    (*status)->szVendorInfo = TaskString(OLESTR("Plant events"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryConditionNames(DWORD category, DWORD* count, LPWSTR** names) override {
    // Categories other than 2 go to the base, which also keeps its E_INVALIDARG for unknown ones.
    if (category != 2) return CQzAExCallback::QueryConditionNames(category, count, names);
    const WCHAR* texts[] = {OLESTR("Level Alarm"), OLESTR("Deviation Alarm")};
    *count = 2;
    return TaskStrings(texts, 2, names);
  }

 private:
  std::atomic<int>* destroyed_;
};

TEST_F(EventServerTest, ADerivedObjectAnswersWhatItOverridesAndTheBaseTheRest) {
  ASSERT_TRUE(SetAEServerCallback(0, new PlantEvents));
  IOPCEventServer* server = EventServer();

  OPCEVENTSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  // The version comes from the override and the running state on the next line from the base, both
  // in one structure.
  EXPECT_EQ(status->wMajorVersion, 3);
  EXPECT_EQ(status->dwServerState, OPCAE_STATUS_RUNNING);
  EXPECT_EQ(TextOrNull(status->szVendorInfo), Text(OLESTR("Plant events")));
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(server->QueryConditionNames(2, &count, &names), S_OK);
  EXPECT_EQ(TakeTexts(names, count), (std::vector<Text>{OLESTR("Level Alarm"), OLESTR("Deviation Alarm")}));
  // Category 1 takes the path to the base, so a single method gives both kinds of answer depending
  // on its argument.
  ASSERT_EQ(server->QueryConditionNames(1, &count, &names), S_OK);
  EXPECT_EQ(TakeTexts(names, count), std::vector<Text>{OLESTR("Informational Text")});

  WCHAR level[] = OLESTR("Level Alarm");
  ASSERT_EQ(server->QuerySubConditionNames(level, &count, &names), S_OK);
  EXPECT_EQ(count, 4u);
  // Called only to free the names; the four texts themselves are checked with the default object.
  TakeTexts(names, count);
  DWORD* ids = nullptr;
  ASSERT_EQ(server->QueryEventCategories(OPC_CONDITION_EVENT, &count, &ids, &names), S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{2, 3}));
  CoTaskMemFree(ids);
  TakeTexts(names, count);
}

TEST_F(EventServerTest, ReplacingTheObjectDestroysTheOldOneOnce) {
  std::atomic<int> destroyed{0};
  // The pointer is kept only to install the same object twice. The test never deletes it:
  // destruction is left to SetAEServerCallback, and the counter records it.
  auto* first = new PlantEvents(&destroyed);
  ASSERT_TRUE(SetAEServerCallback(0, first));
  // If the old object were destroyed without noticing that it is also the new one, the server
  // would be left with a dangling pointer.
  ASSERT_TRUE(SetAEServerCallback(0, first)) << "installing it again";
  EXPECT_EQ(destroyed.load(), 0) << "the object already installed stays alive";
  IOPCEventServer* server = EventServer();
  DWORD count = 0;
  LPWSTR* names = nullptr;
  // Two names can only come from PlantEvents, as the default object gives one for this category.
  // The call also uses the object after the repeated installation.
  ASSERT_EQ(server->QueryConditionNames(2, &count, &names), S_OK);
  EXPECT_EQ(count, 2u) << "still the host's object";
  TakeTexts(names, count);

  // The counter is shared by both objects: replacing the first brings it to 1, and removing the
  // second with null brings it to 2. Passing null again finds nothing to destroy, so it stays at
  // 2.
  ASSERT_TRUE(SetAEServerCallback(0, new PlantEvents(&destroyed)));
  EXPECT_EQ(destroyed.load(), 1);
  ASSERT_TRUE(SetAEServerCallback(0, nullptr));
  EXPECT_EQ(destroyed.load(), 2);
  ASSERT_TRUE(SetAEServerCallback(0, nullptr));
  EXPECT_EQ(destroyed.load(), 2);
}

// A host object whose QueryAvailableFilters waits until the test lets it
// return, so that a replacement happens while a client call is inside it.
class BlockingEvents : public CQzAExCallback {
 public:
  // The promise can be set only once, so one object of this class supports a single
  // QueryAvailableFilters call; a second would throw from set_value.
  BlockingEvents(std::atomic<int>& destroyed, std::promise<void>& entered, std::shared_future<void> leave)
      : destroyed_(destroyed), entered_(entered), leave_(std::move(leave)) {}
  ~BlockingEvents() override { ++destroyed_; }
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* mask) override {
    // Signals before waiting, so the test knows that the call is inside the object and will stay
    // there until leave is set.
    entered_.set_value();
    leave_.wait();
    *mask = OPC_FILTER_BY_SEVERITY;  // touches nothing else: the object must still be alive
    // Reads the test's counter after the wait: 0 shows that the destructor has not run while this
    // call was still using the object.
    return destroyed_.load() == 0 ? S_OK : E_UNEXPECTED;
  }

 private:
  std::atomic<int>& destroyed_;
  std::promise<void>& entered_;
  std::shared_future<void> leave_;
};

TEST_F(EventServerTest, AReplacedObjectGoesWhenTheLastCallInsideItReturns) {
  std::atomic<int> destroyed{0};
  std::promise<void> entered, leave;
  ASSERT_TRUE(SetAEServerCallback(0, new BlockingEvents(destroyed, entered, leave.get_future().share())));
  IOPCEventServer* server = EventServer();
  // Runs on a thread of its own because it blocks inside the object. A failed call gives 0, so the
  // single comparison at the end checks both the result and the mask.
  auto call = std::async(std::launch::async, [server] {
    DWORD mask = 0;
    const HRESULT hr = server->QueryAvailableFilters(&mask);
    return hr == S_OK ? mask : 0;
  });
  // Without this wait the replacement could happen before the client call entered the old object,
  // and the test would prove nothing.
  entered.get_future().wait();
  // Has to return while the old call is still blocked: leave is set only further down by this same
  // thread, so a replacement that waited for running calls would hang here.
  ASSERT_TRUE(SetAEServerCallback(0, new CQzAExCallback));
  EXPECT_EQ(destroyed.load(), 0) << "a client call is still inside the old object";
  DWORD mask = 99;
  // The old object would block this call as well, so an immediate answer of 0 in place of the 99
  // comes from the default object.
  EXPECT_EQ(server->QueryAvailableFilters(&mask), S_OK);
  EXPECT_EQ(mask, 0u) << "new calls reach the new object";
  leave.set_value();
  // Waits for the client call to finish before the counter is read. The last use of the old object
  // ends inside that call, so its destruction must be complete by then.
  EXPECT_EQ(call.get(), static_cast<DWORD>(OPC_FILTER_BY_SEVERITY));
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace orv::test
