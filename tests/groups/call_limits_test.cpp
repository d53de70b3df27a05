// What a group refuses before it reads a client's arrays: a count above the
// per-call limit (with an array of one element, as a lying client passes it)
// in every method that takes a count, and a data source that is neither
// OPC_DS_CACHE nor OPC_DS_DEVICE. Either is E_INVALIDARG with the result
// arrays null, and nothing is stored, queued or sent.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/boundary.h"
#include "groups/da10_fixture.h"
#include "support/vtable_slot.h"

namespace orv::test {
namespace {

// A result array a call must clear.
template <class T>
T* Unset() {
  return reinterpret_cast<T*>(1);
}

struct GroupCall {
  const char* method;
  // Makes the call with `number` (the count, or the data source) and
  // answers its result; `cleared` tells whether its result arrays are null.
  std::function<HRESULT(DWORD number, bool& cleared)> call;
};

class CallLimitsTest : public Da10Test {
 protected:
  void SetUp() override {
    Da10Test::SetUp();
    MakeTag(OLESTR("A"), Value::R4(1));
    handle = AddItem(items, OLESTR("A"), 7);
    ASSERT_NE(handle, 0u);
    // Every sink a request needs, so that nothing but the arguments can refuse it.
    Advise(plain, formats.data);
    Advise(writes, formats.writeComplete);
    AdviseCallback(callback);
    sync = Query<IOPCSyncIO>(items, IID_IOPCSyncIO);
    io2 = Query<IOPCAsyncIO2>(items, IID_IOPCAsyncIO2);
    Tick();  // the first data change goes before the test
    sentBefore = Sent();
  }

  // What the group has sent through every sink so far.
  size_t Sent() const { return plain.count() + writes.count() + callback.count(); }

  // Every method of the group that takes a count, each with one-element arrays.
  std::vector<GroupCall> CountedCalls() {
    return {
        {"IOPCItemMgt::AddItems",
         [this](DWORD n, bool& cleared) {
           OPCITEMDEF def = Definition(OLESTR("A"));
           OPCITEMRESULT* results = Unset<OPCITEMRESULT>();
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = items->AddItems(n, &def, &results, &errors);
           cleared = results == nullptr && errors == nullptr;
           return hr;
         }},
        {"IOPCItemMgt::ValidateItems",
         [this](DWORD n, bool& cleared) {
           OPCITEMDEF def = Definition(OLESTR("A"));
           OPCITEMRESULT* results = Unset<OPCITEMRESULT>();
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = items->ValidateItems(n, &def, FALSE, &results, &errors);
           cleared = results == nullptr && errors == nullptr;
           return hr;
         }},
        {"IOPCItemMgt::RemoveItems",
         [this](DWORD n, bool& cleared) {
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = items->RemoveItems(n, &handle, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCItemMgt::SetActiveState",
         [this](DWORD n, bool& cleared) {
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = items->SetActiveState(n, &handle, FALSE, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCItemMgt::SetClientHandles",
         [this](DWORD n, bool& cleared) {
           OPCHANDLE client = 99;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = items->SetClientHandles(n, &handle, &client, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCItemMgt::SetDatatypes",
         [this](DWORD n, bool& cleared) {
           VARTYPE type = VT_BSTR;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = items->SetDatatypes(n, &handle, &type, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCSyncIO::Read",
         [this](DWORD n, bool& cleared) {
           OPCITEMSTATE* states = Unset<OPCITEMSTATE>();
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = sync->Read(OPC_DS_CACHE, n, &handle, &states, &errors);
           cleared = states == nullptr && errors == nullptr;
           return hr;
         }},
        {"IOPCSyncIO::Write",
         [this](DWORD n, bool& cleared) {
           VARIANT value = Value::R4(5).arg();
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = sync->Write(n, &handle, &value, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCAsyncIO2::Read",
         [this](DWORD n, bool& cleared) {
           DWORD cancelId = 0;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = io2->Read(n, &handle, 1, &cancelId, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCAsyncIO2::Write",
         [this](DWORD n, bool& cleared) {
           VARIANT value = Value::R4(5).arg();
           DWORD cancelId = 0;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = io2->Write(n, &handle, &value, 1, &cancelId, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCAsyncIO::Read",
         [this](DWORD n, bool& cleared) {
           DWORD transaction = 0;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = io->Read(0, OPC_DS_CACHE, n, &handle, &transaction, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
        {"IOPCAsyncIO::Write",
         [this](DWORD n, bool& cleared) {
           VARIANT value = Value::R4(5).arg();
           DWORD transaction = 0;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = io->Write(0, n, &handle, &value, &transaction, &errors);
           cleared = errors == nullptr;
           return hr;
         }},
    };
  }

  // Every method that takes a data source, called through its slot so that
  // any 32-bit value can be sent.
  std::vector<GroupCall> SourceCalls() {
    return {
        {"IOPCSyncIO::Read",
         [this](DWORD source, bool& cleared) {
           OPCITEMSTATE* states = Unset<OPCITEMSTATE>();
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr = CallThroughSlot(sync, &IOPCSyncIO::Read, source, 1, &handle, &states, &errors);
           cleared = states == nullptr && errors == nullptr;
           if (SUCCEEDED(hr)) {
             VariantClear(&states[0].vDataValue);
             FreeTaskMemory(states);
             FreeTaskMemory(errors);
           }
           return hr;
         }},
        {"IOPCAsyncIO2::Refresh2",
         [this](DWORD source, bool& cleared) {
           DWORD cancelId = 0;
           cleared = true;
           return CallThroughSlot(io2, &IOPCAsyncIO2::Refresh2, source, 1, &cancelId);
         }},
        {"IOPCAsyncIO::Read",
         [this](DWORD source, bool& cleared) {
           DWORD transaction = 0;
           HRESULT* errors = Unset<HRESULT>();
           const HRESULT hr =
               CallThroughSlot(io, &IOPCAsyncIO::Read, 0, source, 1, &handle, &transaction, &errors);
           cleared = errors == nullptr;
           if (SUCCEEDED(hr)) FreeTaskMemory(errors);
           return hr;
         }},
        {"IOPCAsyncIO::Refresh",
         [this](DWORD source, bool& cleared) {
           DWORD transaction = 0;
           cleared = true;
           return CallThroughSlot(io, &IOPCAsyncIO::Refresh, 0, source, &transaction);
         }},
    };
  }

  // The item as the setUp made it.
  void ExpectItemUnchanged() {
    LockGuard guard(Library().lock);
    const COPCItem* item = GroupOf(items)->items().find(handle);
    ASSERT_NE(item, nullptr) << "the item is still there";
    EXPECT_EQ(GroupOf(items)->items().count(), 1u);
    EXPECT_TRUE(item->active());
    EXPECT_EQ(item->clientHandle(), 7u);
    EXPECT_EQ(item->requestedType(), VT_EMPTY);
    EXPECT_EQ(item->value().fltVal, 1.0f);
  }

  OPCHANDLE handle = 0;
  IOPCSyncIO* sync = nullptr;
  IOPCAsyncIO2* io2 = nullptr;
  size_t sentBefore = 0;
};

TEST_F(CallLimitsTest, CountsAboveTheLimitAreRefusedBeforeAnyArrayIsRead) {
  for (const GroupCall& c : CountedCalls()) {
    for (DWORD count : {kMaxCountPerCall + 1, DWORD{100'000'000}, DWORD{0xFFFFFFFF}}) {
      bool cleared = false;
      EXPECT_EQ(c.call(count, cleared), E_INVALIDARG) << c.method << " count " << count;
      EXPECT_TRUE(cleared) << c.method << " count " << count;
    }
  }
  ExpectItemUnchanged();
  Tick();
  EXPECT_EQ(Sent(), sentBefore) << "nothing was queued, stored or marked";
}

// The limit itself is a count the group serves.
TEST_F(CallLimitsTest, TheLimitItselfIsServed) {
  const std::vector<OPCHANDLE> handles(kMaxCountPerCall, handle);
  HRESULT* errors = nullptr;
  ASSERT_EQ(items->SetActiveState(kMaxCountPerCall, const_cast<OPCHANDLE*>(handles.data()), TRUE, &errors),
            S_OK);
  EXPECT_EQ(errors[kMaxCountPerCall - 1], S_OK);
  FreeTaskMemory(errors);
}

TEST_F(CallLimitsTest, SourcesOtherThanCacheAndDeviceAreRefused) {
  for (const GroupCall& c : SourceCalls()) {
    for (DWORD source : {0u, 3u, 7u, 9u, 0xFFFFu, 0xFFFFFFFFu}) {
      bool cleared = false;
      EXPECT_EQ(c.call(source, cleared), E_INVALIDARG) << c.method << " source " << source;
      EXPECT_TRUE(cleared) << c.method << " source " << source;
    }
  }
  Tick();
  EXPECT_EQ(Sent(), sentBefore) << "no request was queued";
  // Both declared sources are taken by each.
  for (const GroupCall& c : SourceCalls()) {
    for (DWORD source : {DWORD{OPC_DS_CACHE}, DWORD{OPC_DS_DEVICE}}) {
      bool cleared = false;
      EXPECT_TRUE(SUCCEEDED(c.call(source, cleared))) << c.method << " source " << source;
      Tick();  // one request at a time, well inside the queue's ten
    }
  }
  EXPECT_GT(Sent(), sentBefore) << "the accepted requests completed";
}

}  // namespace
}  // namespace orv::test
