// The DA 3.0 interfaces of a group through their published methods: one
// object answers each 2.0 interface and the 3.0 interface that extends it;
// max-age reads, value-quality-timestamp writes, the max-age refresh, the
// keep-alive, an item's own deadband, and the sampling answers of a server
// that keeps no buffer. With the bad arguments of each.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "core/boundary.h"
#include "support/data_callback_sink.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

class Da3GroupTest : public OpcClientTest {
 protected:
  void SetUp() override {
    OpcClientTest::SetUp();
    MakeTag(OLESTR("Flow"), Value::R4(10));
    MakeTag(OLESTR("Name"), Value::Str(OLESTR("pump")));
    items = AddGroup(OLESTR("g"), kServerRate, &groupHandle);
    flow = AddItem(items, OLESTR("Flow"), 11);
    name = AddItem(items, OLESTR("Name"), 12);
    ASSERT_NE(flow, 0u);
    ASSERT_NE(name, 0u);
  }

  template <class Interface>
  Interface* As(REFIID iid) {
    return Query<Interface>(items, iid);
  }

  void Advise() {
    auto* container = As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    Keep(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }

  // The records of the sink from `first` on.
  std::vector<CallbackRecord> RecordsFrom(size_t first) const {
    std::vector<CallbackRecord> records;
    for (size_t i = first; i < sink.count(); ++i) records.push_back(sink.at(i));
    return records;
  }

  DataCallbackSink sink;  // outlives the groups that hold it
  IOPCItemMgt* items = nullptr;
  OPCHANDLE groupHandle = 0;
  OPCHANDLE flow = 0;
  OPCHANDLE name = 0;
};

TEST_F(Da3GroupTest, OneObjectAnswersEachInterfaceAndTheOneThatExtendsIt) {
  const struct {
    const IID* base;
    const IID* extended;
  } pairs[] = {
      {&IID_IOPCSyncIO, &IID_IOPCSyncIO2},
      {&IID_IOPCAsyncIO2, &IID_IOPCAsyncIO3},
      {&IID_IOPCGroupStateMgt, &IID_IOPCGroupStateMgt2},
  };
  for (const auto& pair : pairs) {
    IUnknown* base = As<IUnknown>(*pair.base);
    IUnknown* extended = As<IUnknown>(*pair.extended);
    EXPECT_EQ(base, extended);
  }
  EXPECT_NE(As<IOPCItemDeadbandMgt>(IID_IOPCItemDeadbandMgt), nullptr);
  EXPECT_NE(As<IOPCItemSamplingMgt>(IID_IOPCItemSamplingMgt), nullptr);
}

TEST_F(Da3GroupTest, ReadMaxAgeFillsFourParallelArrays) {
  auto* io = As<IOPCSyncIO2>(IID_IOPCSyncIO2);
  OPCHANDLE handles[] = {flow, 999, name};
  DWORD maxAges[] = {0xFFFFFFFF, 0xFFFFFFFF, 0};
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* timestamps = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->ReadMaxAge(3, handles, maxAges, &values, &qualities, &timestamps, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(errors[2], S_OK);
  EXPECT_EQ(values[0].vt, VT_R4);
  EXPECT_EQ(values[0].fltVal, 10.0f);
  EXPECT_EQ(values[1].vt, VT_EMPTY);
  ASSERT_EQ(values[2].vt, VT_BSTR);
  EXPECT_EQ(WString(values[2].bstrVal), OLESTR("pump"));
  EXPECT_EQ(qualities[0], 0x00C0);
  EXPECT_EQ(qualities[2], 0x00C0);
  EXPECT_NE(timestamps[0].dwHighDateTime, 0u);
  for (int i = 0; i < 3; ++i) VariantClear(&values[i]);
  FreeTaskMemory(values);
  FreeTaskMemory(qualities);
  FreeTaskMemory(timestamps);
  FreeTaskMemory(errors);
}

TEST_F(Da3GroupTest, AMaxAgeOfZeroReadsWhatAnotherClientWroteToTheHost) {
  IOPCItemMgt* other = AddGroup(OLESTR("other"));
  OPCHANDLE otherFlow = AddItem(other, OLESTR("Flow"), 21);
  auto* writer = Query<IOPCSyncIO>(other, IID_IOPCSyncIO);
  VARIANT written = Value::R4(42).arg();
  HRESULT* errors = nullptr;
  ASSERT_EQ(writer->Write(1, &otherFlow, &written, &errors), S_OK);
  FreeTaskMemory(errors);

  auto* io = As<IOPCSyncIO2>(IID_IOPCSyncIO2);
  for (DWORD maxAge : {DWORD{0xFFFFFFFF}, DWORD{0}}) {
    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* timestamps = nullptr;
    ASSERT_EQ(io->ReadMaxAge(1, &flow, &maxAge, &values, &qualities, &timestamps, &errors), S_OK);
    EXPECT_EQ(values[0].fltVal, maxAge == 0 ? 42.0f : 10.0f) << "max age " << maxAge;
    FreeTaskMemory(values);
    FreeTaskMemory(qualities);
    FreeTaskMemory(timestamps);
    FreeTaskMemory(errors);
  }
}

TEST_F(Da3GroupTest, WriteVqtWritesQualityAndTimestampOnlyWhereTheHostTakesThem) {
  auto* io = As<IOPCSyncIO2>(IID_IOPCSyncIO2);
  const FILETIME stamp{0x12345678, 0x01D50000};
  auto entry = [&](float value, bool quality, bool timestamp) {
    OPCITEMVQT vqt{};
    vqt.vDataValue = Value::R4(value).arg();
    vqt.bQualitySpecified = quality ? TRUE : FALSE;
    vqt.wQuality = 0x0040;
    vqt.bTimeStampSpecified = timestamp ? TRUE : FALSE;
    vqt.ftTimeStamp = stamp;
    return vqt;
  };
  const DWORD tag = [] {
    LockGuard guard(Library().lock);
    return Library().addressSpace.lookup(WStringView(OLESTR("Flow")))->handle;
  }();
  auto tagState = [&](VARIANT* value, WORD* quality, FILETIME* timestamp) {
    VariantInit(value);
    ASSERT_TRUE(ReadTagWithTimeStamp(tag, value, quality, timestamp));
  };

  OPCHANDLE handles[] = {flow, flow, flow, 999};
  OPCITEMVQT off[] = {entry(1, false, false), entry(2, true, false), entry(3, false, true),
                      entry(4, true, true)};
  HRESULT* errors = nullptr;
  ASSERT_EQ(io->WriteVQT(4, handles, off, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_NOTSUPPORTED);
  EXPECT_EQ(errors[2], OPC_E_NOTSUPPORTED);
  EXPECT_EQ(errors[3], OPC_E_INVALIDHANDLE);
  FreeTaskMemory(errors);
  VARIANT value;
  WORD quality = 0;
  FILETIME timestamp{};
  tagState(&value, &quality, &timestamp);
  EXPECT_EQ(value.fltVal, 1.0f) << "only the value-only entry was written";
  EXPECT_EQ(quality, 0x00C0);

  ASSERT_TRUE(EnableWriteQualityAndTimestamp(TRUE));
  OPCITEMVQT on[] = {entry(5, true, true)};
  ASSERT_EQ(io->WriteVQT(1, handles, on, &errors), S_OK);
  FreeTaskMemory(errors);
  tagState(&value, &quality, &timestamp);
  EXPECT_EQ(value.fltVal, 5.0f);
  EXPECT_EQ(quality, 0x0040);
  EXPECT_EQ(timestamp.dwLowDateTime, stamp.dwLowDateTime);
  EXPECT_EQ(timestamp.dwHighDateTime, stamp.dwHighDateTime);
}

TEST_F(Da3GroupTest, BadArgumentsAreRefusedWithNothingHandedOut) {
  auto* sync = As<IOPCSyncIO2>(IID_IOPCSyncIO2);
  auto* async = As<IOPCAsyncIO3>(IID_IOPCAsyncIO3);
  auto* deadband = As<IOPCItemDeadbandMgt>(IID_IOPCItemDeadbandMgt);
  auto* sampling = As<IOPCItemSamplingMgt>(IID_IOPCItemSamplingMgt);
  Advise();
  OPCHANDLE handles[] = {flow};
  DWORD ages[] = {0};
  OPCITEMVQT vqt[1] = {};
  FLOAT percents[] = {1.0f};
  BOOL enables[] = {FALSE};
  const DWORD tooMany = kMaxCountPerCall + 1;
  // Each call with a count and its input arrays; its out-pointers are
  // checked to be null afterwards.
  struct Call {
    const char* what;
    std::function<HRESULT(DWORD, OPCHANDLE*, void*, void**, HRESULT**)> call;
  };
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* stamps = nullptr;
  DWORD cancel = 0;
  const Call calls[] = {
      {"ReadMaxAge",
       [&](DWORD n, OPCHANDLE* h, void* in, void** out, HRESULT** e) {
         return sync->ReadMaxAge(n, h, static_cast<DWORD*>(in), reinterpret_cast<VARIANT**>(out), &qualities,
                                 &stamps, e);
       }},
      {"WriteVQT", [&](DWORD n, OPCHANDLE* h, void* in, void**,
                       HRESULT** e) { return sync->WriteVQT(n, h, static_cast<OPCITEMVQT*>(in), e); }},
      {"async ReadMaxAge",
       [&](DWORD n, OPCHANDLE* h, void* in, void**, HRESULT** e) {
         return async->ReadMaxAge(n, h, static_cast<DWORD*>(in), 1, &cancel, e);
       }},
      {"async WriteVQT",
       [&](DWORD n, OPCHANDLE* h, void* in, void**, HRESULT** e) {
         return async->WriteVQT(n, h, static_cast<OPCITEMVQT*>(in), 1, &cancel, e);
       }},
      {"SetItemDeadband",
       [&](DWORD n, OPCHANDLE* h, void* in, void**, HRESULT** e) {
         return deadband->SetItemDeadband(n, h, static_cast<FLOAT*>(in), e);
       }},
      {"GetItemDeadband",
       [&](DWORD n, OPCHANDLE* h, void*, void** out, HRESULT** e) {
         return deadband->GetItemDeadband(n, h, reinterpret_cast<FLOAT**>(out), e);
       }},
      {"ClearItemDeadband", [&](DWORD n, OPCHANDLE* h, void*, void**,
                                HRESULT** e) { return deadband->ClearItemDeadband(n, h, e); }},
      {"SetItemSamplingRate",
       [&](DWORD n, OPCHANDLE* h, void* in, void** out, HRESULT** e) {
         return sampling->SetItemSamplingRate(n, h, static_cast<DWORD*>(in), reinterpret_cast<DWORD**>(out),
                                              e);
       }},
      {"GetItemSamplingRate",
       [&](DWORD n, OPCHANDLE* h, void*, void** out, HRESULT** e) {
         return sampling->GetItemSamplingRate(n, h, reinterpret_cast<DWORD**>(out), e);
       }},
      {"ClearItemSamplingRate", [&](DWORD n, OPCHANDLE* h, void*, void**,
                                    HRESULT** e) { return sampling->ClearItemSamplingRate(n, h, e); }},
      {"SetItemBufferEnable",
       [&](DWORD n, OPCHANDLE* h, void* in, void**, HRESULT** e) {
         return sampling->SetItemBufferEnable(n, h, static_cast<BOOL*>(in), e);
       }},
      {"GetItemBufferEnable",
       [&](DWORD n, OPCHANDLE* h, void*, void** out, HRESULT** e) {
         return sampling->GetItemBufferEnable(n, h, reinterpret_cast<BOOL**>(out), e);
       }},
  };
  void* inputs[] = {ages,    vqt,  ages,    vqt,     percents, nullptr,
                    nullptr, ages, nullptr, nullptr, enables,  nullptr};
  for (size_t c = 0; c < std::size(calls); ++c) {
    SCOPED_TRACE(calls[c].what);
    void* in = inputs[c] != nullptr ? inputs[c] : handles;
    struct Bad {
      DWORD count;
      OPCHANDLE* handles;
      void* in;
    };
    const Bad bads[] = {{0, handles, in}, {1, nullptr, in}, {tooMany, handles, in}};
    for (const Bad& bad : bads) {
      void* out = &values;  // something the call must clear
      HRESULT* errors = reinterpret_cast<HRESULT*>(&values);
      EXPECT_EQ(calls[c].call(bad.count, bad.handles, bad.in, &out, &errors), E_INVALIDARG) << bad.count;
      EXPECT_EQ(errors, nullptr);
    }
    if (inputs[c] != nullptr) {
      HRESULT* errors = nullptr;
      EXPECT_EQ(calls[c].call(1, handles, nullptr, reinterpret_cast<void**>(&values), &errors), E_INVALIDARG)
          << "a null input array";
    }
    EXPECT_EQ(calls[c].call(1, handles, in, reinterpret_cast<void**>(&values), nullptr), E_INVALIDARG)
        << "a null error array";
  }
  EXPECT_EQ(sync->ReadMaxAge(1, handles, ages, nullptr, &qualities, &stamps, nullptr), E_INVALIDARG);
  EXPECT_EQ(async->ReadMaxAge(1, handles, ages, 1, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(async->RefreshMaxAge(0, 1, nullptr), E_INVALIDARG);
}

TEST_F(Da3GroupTest, AsyncCallsCompleteThroughTheDataCallback) {
  auto* io = As<IOPCAsyncIO3>(IID_IOPCAsyncIO3);
  DWORD cancel = 0;
  HRESULT* errors = nullptr;
  OPCHANDLE handles[] = {flow, name};
  DWORD ages[] = {0xFFFFFFFF, 0};
  EXPECT_EQ(io->ReadMaxAge(2, handles, ages, 1, &cancel, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(io->RefreshMaxAge(0, 1, &cancel), CONNECT_E_NOCONNECTION);
  Advise();
  Tick();  // the first data change, of the new items
  const size_t first = sink.count();

  ASSERT_EQ(io->ReadMaxAge(2, handles, ages, 601, &cancel, &errors), S_OK);
  FreeTaskMemory(errors);
  OPCITEMVQT vqt[2] = {};
  vqt[0].vDataValue = Value::R4(7).arg();
  vqt[1].vDataValue = Value::R4(8).arg();
  vqt[1].bQualitySpecified = TRUE;
  ASSERT_EQ(io->WriteVQT(2, handles, vqt, 602, &cancel, &errors), S_OK);
  EXPECT_EQ(errors[0], S_OK) << "the handles are checked at once; the writes' results come later";
  FreeTaskMemory(errors);
  ASSERT_EQ(io->RefreshMaxAge(0xFFFFFFFF, 603, &cancel), S_OK);
  ASSERT_EQ(io->ReadMaxAge(1, handles, ages, 604, &cancel, &errors), S_OK);
  FreeTaskMemory(errors);
  EXPECT_EQ(io->Cancel2(cancel), S_OK) << "Cancel2 reaches a max-age read";
  Tick();

  const std::vector<CallbackRecord> records = RecordsFrom(first);
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[0].kind, CallbackKind::kReadComplete);
  EXPECT_EQ(records[0].transactionId, 601u);
  ASSERT_EQ(records[0].items.size(), 2u);
  EXPECT_EQ(records[0].items[0].clientHandle, 11u);
  EXPECT_EQ(records[0].items[1].value.vt, VT_BSTR);
  EXPECT_EQ(records[1].kind, CallbackKind::kWriteComplete);
  EXPECT_EQ(records[1].transactionId, 602u);
  ASSERT_EQ(records[1].items.size(), 2u);
  EXPECT_EQ(records[1].items[0].error, S_OK);
  EXPECT_EQ(records[1].items[1].error, OPC_E_NOTSUPPORTED);
  EXPECT_EQ(records[2].kind, CallbackKind::kDataChange);
  EXPECT_EQ(records[2].transactionId, 603u);
  ASSERT_EQ(records[2].items.size(), 2u);
  EXPECT_EQ(records[2].items[0].value.fltVal, 7.0f) << "the refresh after the write";
  EXPECT_EQ(records[3].kind, CallbackKind::kCancelComplete);
  EXPECT_EQ(records[3].transactionId, 604u);
}

TEST_F(Da3GroupTest, TheKeepAliveIsRevisedToServerPeriodsAndComesWhenNothingChanged) {
  auto* state = As<IOPCGroupStateMgt2>(IID_IOPCGroupStateMgt2);
  struct Case {
    DWORD requested;
    DWORD revised;
    HRESULT result;
  };
  const Case cases[] = {
      {250, 300, OPC_S_UNSUPPORTEDRATE},
      {0xFFFFFFFF, 0xFFFFFFA0u, OPC_S_UNSUPPORTEDRATE},
      {0, 0, S_OK},
      {200, 200, S_OK},
  };
  for (const Case& c : cases) {
    DWORD revised = 1;
    EXPECT_EQ(state->SetKeepAlive(c.requested, &revised), c.result) << c.requested;
    EXPECT_EQ(revised, c.revised);
    DWORD current = 1;
    EXPECT_EQ(state->GetKeepAlive(&current), S_OK);
    EXPECT_EQ(current, c.revised);
  }
  EXPECT_EQ(state->SetKeepAlive(100, nullptr), E_INVALIDARG);
  EXPECT_EQ(state->GetKeepAlive(nullptr), E_INVALIDARG);

  Advise();
  Tick();  // the new items; then two quiet periods make a keep-alive
  const size_t first = sink.count();
  Tick();
  EXPECT_EQ(sink.count(), first);
  Tick();
  const std::vector<CallbackRecord> records = RecordsFrom(first);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, CallbackKind::kDataChange);
  EXPECT_TRUE(records[0].items.empty());
  EXPECT_EQ(records[0].transactionId, 0u);
}

TEST_F(Da3GroupTest, AnItemDeadbandIsForAnalogItemsWithinZeroToAHundred) {
  auto* mgt = As<IOPCItemDeadbandMgt>(IID_IOPCItemDeadbandMgt);
  OPCHANDLE handles[] = {flow, name, flow, flow, flow, flow, 999};
  FLOAT percents[] = {12.5f,
                      5.0f,
                      100.5f,
                      -1.0f,
                      std::numeric_limits<FLOAT>::quiet_NaN(),
                      std::numeric_limits<FLOAT>::infinity(),
                      5.0f};
  const HRESULT expected[] = {
      S_OK,         OPC_E_DEADBANDNOTSUPPORTED, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG,
      E_INVALIDARG, OPC_E_INVALIDHANDLE};
  HRESULT* errors = nullptr;
  FLOAT* got = nullptr;
  OPCHANDLE both[] = {flow, name};
  ASSERT_EQ(mgt->GetItemDeadband(2, both, &got, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_DEADBANDNOTSET);
  EXPECT_EQ(errors[1], OPC_E_DEADBANDNOTSET);
  FreeTaskMemory(got);
  FreeTaskMemory(errors);

  ASSERT_EQ(mgt->SetItemDeadband(7, handles, percents, &errors), S_FALSE);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(errors[i], expected[i]) << "entry " << i;
  FreeTaskMemory(errors);
  ASSERT_EQ(mgt->GetItemDeadband(1, handles, &got, &errors), S_OK);
  EXPECT_EQ(got[0], 12.5f) << "the refused entries left the first one's";
  FreeTaskMemory(got);
  FreeTaskMemory(errors);

  ASSERT_EQ(mgt->ClearItemDeadband(2, both, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_DEADBANDNOTSET);
  FreeTaskMemory(errors);
  ASSERT_EQ(mgt->ClearItemDeadband(1, both, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_DEADBANDNOTSET) << "cleared already";
  FreeTaskMemory(errors);

  // A removed item's handle is stale.
  HRESULT* removeErrors = nullptr;
  ASSERT_EQ(items->RemoveItems(1, &flow, &removeErrors), S_OK);
  FreeTaskMemory(removeErrors);
  ASSERT_EQ(mgt->SetItemDeadband(1, handles, percents, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
  FreeTaskMemory(errors);
}

TEST_F(Da3GroupTest, SamplingIsAtEveryHostUpdateAndNothingIsBuffered) {
  auto* mgt = As<IOPCItemSamplingMgt>(IID_IOPCItemSamplingMgt);
  OPCHANDLE handles[] = {flow, name, 999};
  DWORD requested[] = {500, 0, 500};
  DWORD* revised = nullptr;
  DWORD* rates = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(mgt->GetItemSamplingRate(1, handles, &rates, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_RATENOTSET);
  FreeTaskMemory(rates);
  FreeTaskMemory(errors);

  ASSERT_EQ(mgt->SetItemSamplingRate(3, handles, requested, &revised, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_S_UNSUPPORTEDRATE);
  EXPECT_EQ(errors[1], S_OK);
  EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(revised[0], 0u);
  EXPECT_EQ(revised[1], 0u);
  FreeTaskMemory(revised);
  FreeTaskMemory(errors);
  ASSERT_EQ(mgt->GetItemSamplingRate(2, handles, &rates, &errors), S_OK);
  EXPECT_EQ(rates[0], 0u);
  FreeTaskMemory(rates);
  FreeTaskMemory(errors);
  ASSERT_EQ(mgt->ClearItemSamplingRate(1, handles, &errors), S_OK);
  FreeTaskMemory(errors);
  ASSERT_EQ(mgt->ClearItemSamplingRate(1, handles, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_RATENOTSET);
  FreeTaskMemory(errors);

  BOOL enable[] = {TRUE, FALSE, TRUE};
  ASSERT_EQ(mgt->SetItemBufferEnable(3, handles, enable, &errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_NOBUFFERING);
  EXPECT_EQ(errors[1], S_OK);
  EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
  FreeTaskMemory(errors);
  BOOL* enabled = nullptr;
  ASSERT_EQ(mgt->GetItemBufferEnable(2, handles, &enabled, &errors), S_OK);
  EXPECT_EQ(enabled[0], FALSE);
  EXPECT_EQ(enabled[1], FALSE);
  FreeTaskMemory(enabled);
  FreeTaskMemory(errors);
}

TEST_F(Da3GroupTest, ARetiredGroupRefusesEveryCall) {
  auto* sync = As<IOPCSyncIO2>(IID_IOPCSyncIO2);
  auto* state = As<IOPCGroupStateMgt2>(IID_IOPCGroupStateMgt2);
  auto* deadband = As<IOPCItemDeadbandMgt>(IID_IOPCItemDeadbandMgt);
  ASSERT_EQ(server->RemoveGroup(groupHandle, TRUE), S_OK);
  DWORD ages[] = {0};
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* stamps = nullptr;
  HRESULT* errors = nullptr;
  EXPECT_EQ(sync->ReadMaxAge(1, &flow, ages, &values, &qualities, &stamps, &errors), E_FAIL);
  EXPECT_EQ(values, nullptr);
  DWORD revised = 0;
  EXPECT_EQ(state->SetKeepAlive(1000, &revised), E_FAIL);
  FLOAT percent = 1.0f;
  EXPECT_EQ(deadband->SetItemDeadband(1, &flow, &percent, &errors), E_FAIL);
  EXPECT_EQ(errors, nullptr);
}

}  // namespace
}  // namespace orv::test
