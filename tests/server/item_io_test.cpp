// IOPCItemIO through a client's connection: reads by item ID with a max age
// per item, value writes that reach the host, quality and timestamp writes
// refused per item, and the bad arguments each call refuses. A call leaves
// no item behind and tells the host of none going.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/boundary.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"
#include "tagdb/test_values.h"

namespace orv::test {
namespace {

// Drives IOPCItemIO reads and writes against an address space of two tags, and checks the per-item
// results along with what the host was told. The fixture empties the tags, starts the library,
// hooks the two host callbacks to the counters here, connects a client and only then creates the
// tags. Tests call through io_ and compare the answers with the tag database and the counters. The
// callbacks receive no context argument, so the counters are static and outlive a test, and SetUp
// has to zero them.
struct HostLog {
  static std::atomic<int>& writes() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<int>& removals() {
    static std::atomic<int> n{0};
    return n;
  }
  static void CALLBACK Written(DWORD) { ++writes(); }
  static void CALLBACK Removed(DWORD, LPCWSTR, LPCWSTR) { ++removals(); }
};

class ItemIOTest : public ServingTest {
 protected:
  void SetUp() override {
    ServingTest::SetUp();
    EmptyTags();
    Init(kFreeModel, 100);
    HostLog::writes() = 0;
    HostLog::removals() = 0;
    ASSERT_TRUE(EnableWriteNotification(HostLog::Written, TRUE));
    ASSERT_TRUE(EnableItemRemovalNotification(HostLog::Removed));
    COPCServer* server = Connect();
    ASSERT_NE(server, nullptr);
    void* object = nullptr;
    ASSERT_EQ(server->QueryInterface(IID_IOPCItemIO, &object), S_OK);
    io_ = static_cast<IOPCItemIO*>(object);
    // The last argument decides whether clients may write: Plant.Temp refuses a client's write
    // with OPC_E_BADRIGHTS, Plant.Flow accepts it.
    temp_ = CreateTagA(OLESTR("Plant.Temp"), Value::R4(20.5f).arg(), 0x00C0, FALSE);
    flow_ = CreateTagA(OLESTR("Plant.Flow"), Value::R8(3.25).arg(), 0x00C0, TRUE);
    ASSERT_NE(temp_, ORVANE_INVALID_HANDLE);
    ASSERT_NE(flow_, ORVANE_INVALID_HANDLE);
  }
  void TearDown() override {
    // Null when an ASSERT ended SetUp early. The reference is given back before the base fixture
    // takes the server down.
    if (io_ != nullptr) io_->Release();
    EnableWriteNotification(nullptr, FALSE);
    EnableItemRemovalNotification(nullptr);
    ServingTest::TearDown();
    EmptyTags();
  }
  // Takes the library lock itself, so the caller must not rely on holding it across the call. The
  // qualifier is set again so that names split at the dot in each test.
  static void EmptyTags() {
    LibraryState& state = Library();
    LockGuard hold(state.lock);
    state.addressSpace.clear();
    state.addressSpace.setQualifier('.');
  }
  // Gives -1 for a missing tag, so a check for 0 also proves that the tag still exists.
  static LONG ItemCountOf(const WCHAR* name) {
    LibraryState& state = Library();
    LockGuard hold(state.lock);
    const CProcessTag* tag = state.addressSpace.lookup(WStringView(name));
    return tag != nullptr ? tag->itemRefCount : -1;
  }

  struct Read {
    HRESULT result = E_FAIL;
    std::vector<VARIANT> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> times;
    std::vector<HRESULT> errors;
  };
  // The vectors come by value because the call wants non-const pointers to their data. maxAges
  // needs one entry per ID, since only the size of ids is passed.
  Read ReadIds(std::vector<LPCWSTR> ids, std::vector<DWORD> maxAges) {
    Read read;
    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* times = nullptr;
    HRESULT* errors = nullptr;
    read.result = io_->Read(static_cast<DWORD>(ids.size()), ids.data(), maxAges.data(), &values, &qualities,
                            &times, &errors);
    // Without an error array there is nothing to copy, and the caller gets the result alone with
    // empty vectors.
    if (errors == nullptr) return read;
    // Copies the VARIANT structs as they are, which is enough for the R4 and R8 values used here,
    // as they own no memory.
    read.values.assign(values, values + ids.size());
    read.qualities.assign(qualities, qualities + ids.size());
    read.times.assign(times, times + ids.size());
    read.errors.assign(errors, errors + ids.size());
    CoTaskMemFree(values);
    CoTaskMemFree(qualities);
    CoTaskMemFree(times);
    CoTaskMemFree(errors);
    return read;
  }

  static OPCITEMVQT ValueOnly(const VARIANT& value) {
    // Zeroing leaves bQualitySpecified and bTimeStampSpecified FALSE, so the entry asks for a
    // value write and nothing else.
    OPCITEMVQT vqt{};
    vqt.vDataValue = value;
    return vqt;
  }

  IOPCItemIO* io_ = nullptr;
  DWORD temp_ = 0;
  DWORD flow_ = 0;
};

TEST_F(ItemIOTest, ReadsEachItemByIdWithItsTagsState) {
  // A fixed stamp far from the present shows that the time returned is the tag's own and not the
  // time of the read.
  const FILETIME stamp = {0x12345678, 0x01D00000};
  ASSERT_TRUE(UpdateTagWithTimeStamp(temp_, Value::R4(21.0f).arg(), 0x00C0, stamp));
  Read read = ReadIds({OLESTR("Plant.Temp"), OLESTR("Plant.Nothing"), OLESTR(""), OLESTR("Plant")},
                      {0, 1000, 0xFFFFFFFF, 0});
  // One good ID among four gives S_FALSE. The ASSERT also guards the indexing below, as the
  // vectors are empty if the call was refused.
  ASSERT_EQ(read.result, S_FALSE);
  EXPECT_EQ(read.errors[0], S_OK);
  EXPECT_EQ(read.values[0].vt, VT_R4);
  EXPECT_EQ(read.values[0].fltVal, 21.0f);
  EXPECT_EQ(read.qualities[0], 0x00C0);
  EXPECT_EQ(read.times[0].dwLowDateTime, stamp.dwLowDateTime);
  EXPECT_EQ(read.times[0].dwHighDateTime, stamp.dwHighDateTime);
  EXPECT_EQ(read.errors[1], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(read.errors[2], OPC_E_INVALIDITEMID);
  EXPECT_EQ(read.errors[3], OPC_E_UNKNOWNITEMID);  // a branch is no item
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(read.values[i].vt, VT_EMPTY) << i;
  // The call's items are gone again, and the host heard of none going.
  EXPECT_EQ(ItemCountOf(OLESTR("Plant.Temp")), 0);
  EXPECT_EQ(HostLog::removals().load(), 0);
}

TEST_F(ItemIOTest, EveryMaxAgeReadsTheCurrentValue) {
  for (DWORD maxAge : {DWORD{0}, DWORD{1}, DWORD{60000}, DWORD{0x7FFFFFFF}, DWORD{0xFFFFFFFF}}) {
    // Each round stores a different value, such as 0.5 for age 1 and 30000 for age 60000, so an
    // answer left from the round before would fail. Halves of a DWORD are exact in a double, so
    // plain equality holds.
    ASSERT_TRUE(UpdateTag(flow_, Value::R8(maxAge / 2.0).arg(), 0x00C0));
    Read read = ReadIds({OLESTR("Plant.Flow")}, {maxAge});
    ASSERT_EQ(read.result, S_OK) << maxAge;
    EXPECT_EQ(read.values[0].dblVal, maxAge / 2.0) << maxAge;
  }
}

TEST_F(ItemIOTest, WriteVqtWritesValuesAndRefusesQualityAndTimestamp) {
  LPCWSTR ids[] = {OLESTR("Plant.Flow"), OLESTR("Plant.Temp"), OLESTR("Plant.Nothing"), OLESTR("Plant.Flow"),
                   OLESTR("Plant.Flow")};
  OPCITEMVQT vqts[5] = {ValueOnly(Value::R8(9.5).arg()), ValueOnly(Value::R4(1.0f).arg()),
                        ValueOnly(Value::R4(1.0f).arg()), ValueOnly(Value::R8(1.0).arg()),
                        ValueOnly(Value::R8(2.0).arg())};
  // Entries 3 and 4 name the writable tag with values 1.0 and 2.0, so only their quality or
  // timestamp flag can cause the refusal, and a value written regardless would replace 9.5.
  vqts[3].bQualitySpecified = TRUE;
  vqts[3].wQuality = 0x00C0;
  vqts[4].bTimeStampSpecified = TRUE;
  HRESULT* errors = nullptr;
  ASSERT_EQ(io_->WriteVQT(5, ids, vqts, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_BADRIGHTS);
  EXPECT_EQ(errors[2], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(errors[3], OPC_E_NOTSUPPORTED);
  EXPECT_EQ(errors[4], OPC_E_NOTSUPPORTED);
  CoTaskMemFree(errors);
  EXPECT_EQ(HostLog::writes().load(), 1);
  VARIANT now;
  VariantInit(&now);
  ASSERT_TRUE(ReadTag(flow_, &now));
  EXPECT_EQ(now.dblVal, 9.5) << "only the value-only entry was written";
  EXPECT_EQ(ItemCountOf(OLESTR("Plant.Flow")), 0);
}

TEST_F(ItemIOTest, RefusesBadArguments) {
  LPCWSTR ids[] = {OLESTR("Plant.Flow")};
  DWORD ages[] = {0};
  OPCITEMVQT vqts[] = {ValueOnly(Value::R8(1.0).arg())};
  struct Case {
    DWORD count;
    LPCWSTR* ids;
    DWORD* ages;
    OPCITEMVQT* vqts;
  };
  // Every case is refused by both calls; the third nulls ages for Read and vqts for WriteVQT. The
  // arrays hold one element, so an oversized count must be refused before a second entry is read.
  const Case cases[] = {
      {0, ids, ages, vqts},
      {1, nullptr, ages, vqts},
      {1, ids, nullptr, nullptr},
      {0xFFFFFFFF, ids, ages, vqts},
      {kMaxCountPerCall + 1, ids, ages, vqts},
  };
  for (const Case& c : cases) {
    // The non-null marker shows that the refused call itself wrote null to the output.
    VARIANT* values = reinterpret_cast<VARIANT*>(1);
    WORD* qualities = reinterpret_cast<WORD*>(1);
    FILETIME* times = reinterpret_cast<FILETIME*>(1);
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(io_->Read(c.count, c.ids, c.ages, &values, &qualities, &times, &errors), E_INVALIDARG)
        << c.count;
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(errors, nullptr);
    errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(io_->WriteVQT(c.count, c.ids, c.vqts, &errors), E_INVALIDARG) << c.count;
    EXPECT_EQ(errors, nullptr);
  }
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* times = nullptr;
  EXPECT_EQ(io_->Read(1, ids, ages, &values, &qualities, &times, nullptr), E_INVALIDARG);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(io_->WriteVQT(1, ids, vqts, nullptr), E_INVALIDARG);
  EXPECT_EQ(HostLog::writes().load(), 0);
}

}  // namespace
}  // namespace orv::test
