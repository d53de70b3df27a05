// The DA 1.0 stream builder, read back with the client's reader: the byte
// layout of each kind of value, with and without time, every offset and the
// block size; the write-complete layout; and malformed streams the reader
// must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "groups/data_stream.h"
#include "opc_client/data_stream_reader.h"
#include "support/array_values.h"

namespace orv::test {
namespace {

// A VARIANT whose bytes start as 0xAB everywhere, so that a builder copying
// more of the value field than the type uses shows it.
VARIANT Dirty() {
  VARIANT v;
  std::memset(&v, 0xAB, sizeof v);
  return v;
}

// The member pointer picks the union field to write, so only the bytes of T are set and the
// remainder of the 8-byte value field keeps its 0xAB filling. For an I2 of -2 that leaves six
// stray bytes, which must come out as 0.
template <typename T>
VARIANT Scalar(VARTYPE type, T value, T VARIANT::*field) {
  VARIANT v = Dirty();
  v.vt = type;
  v.*field = value;
  return v;
}

VARIANT String(const std::u16string& text) {
  VARIANT v = Dirty();
  v.vt = VT_BSTR;
  // The length is passed explicitly, so a zero character inside the text becomes part of the BSTR.
  // The cast relies on OLECHAR being 16 bits wide, like char16_t.
  v.bstrVal =
      SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  return v;
}

VARIANT R4Array() {
  SAFEARRAYBOUND bound{3, 0};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_R4;
  v.parray = SafeArrayCreate(VT_R4, 1, &bound);
  return v;
}

struct ValueCase {
  const char* name;
  // A function and not a finished VARIANT, so that each list of items gets strings and arrays of
  // its own instead of sharing pointers.
  std::function<VARIANT()> make;
  uint16_t type;        // the type word in the stream
  uint64_t field;       // the 8-byte value field
  // Type, reserved words and value field take 2 + 6 + 8 = 16 bytes. A string adds a 4-byte count
  // and its 16-bit characters with a closing zero, so "abc" takes 16 + 4 + 8 = 28.
  size_t size;          // bytes the value takes
  std::u16string text;  // a string's characters
  bool bad = false;     // the header's quality is forced bad
};

uint64_t Bits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// The 32-bit pattern is widened with zeros, as the field must look when only 4 bytes are used:
// 2.5f gives 0x0000000040200000.
uint64_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The expected fields are not sign-extended: an I2 of -2 is 0xFFFE, and VARIANT_TRUE is 0xFFFF.
// Strings have 0 there, since their text follows the 16 bytes. A null BSTR must be written like an
// empty one, in 22 bytes.
std::vector<ValueCase> Cases() {
  CY currency;
  currency.int64 = -1234567890123LL;
  return {
      {"I2", [] { return Scalar<SHORT>(VT_I2, -2, &VARIANT::iVal); }, VT_I2, 0xFFFE, 16, u""},
      {"I4", [] { return Scalar<LONG>(VT_I4, 0x12345678, &VARIANT::lVal); }, VT_I4, 0x12345678, 16, u""},
      {"UI1", [] { return Scalar<BYTE>(VT_UI1, 200, &VARIANT::bVal); }, VT_UI1, 200, 16, u""},
      {"I8", [] { return Scalar<LONGLONG>(VT_I8, -3, &VARIANT::llVal); }, VT_I8, 0xFFFFFFFFFFFFFFFDull, 16,
       u""},
      {"R4", [] { return Scalar<FLOAT>(VT_R4, 2.5f, &VARIANT::fltVal); }, VT_R4, Bits(2.5f), 16, u""},
      {"R8", [] { return Scalar<DOUBLE>(VT_R8, -1.25e300, &VARIANT::dblVal); }, VT_R8, Bits(-1.25e300), 16,
       u""},
      {"BOOL true", [] { return Scalar<VARIANT_BOOL>(VT_BOOL, VARIANT_TRUE, &VARIANT::boolVal); }, VT_BOOL,
       0xFFFF, 16, u""},
      {"BOOL false", [] { return Scalar<VARIANT_BOOL>(VT_BOOL, VARIANT_FALSE, &VARIANT::boolVal); }, VT_BOOL,
       0, 16, u""},
      {"DATE", [] { return Scalar<DATE>(VT_DATE, 45000.75, &VARIANT::date); }, VT_DATE, Bits(45000.75), 16,
       u""},
      {"CY", [currency] { return Scalar<CY>(VT_CY, currency, &VARIANT::cyVal); }, VT_CY,
       static_cast<uint64_t>(currency.int64), 16, u""},
      {"EMPTY",
       [] {
         VARIANT v;
         VariantInit(&v);
         return v;
       },
       VT_EMPTY, 0, 16, u""},
      {"BSTR of 0", [] { return String(u""); }, VT_BSTR, 0, 22, u""},
      {"null BSTR",
       [] {
         VARIANT v = Dirty();
         v.vt = VT_BSTR;
         v.bstrVal = nullptr;
         return v;
       },
       VT_BSTR, 0, 22, u""},
      {"BSTR of 1", [] { return String(u"x"); }, VT_BSTR, 0, 24, u"x"},
      {"BSTR of 3", [] { return String(u"abc"); }, VT_BSTR, 0, 28, u"abc"},
      {"BSTR of 1000", [] { return String(std::u16string(1000, u'\u00e9')); }, VT_BSTR, 0, 2022,
       std::u16string(1000, u'\u00e9')},
      {"BSTR cut at its zero", [] { return String(std::u16string(u"ab\0cd", 5)); }, VT_BSTR, 0, 26, u"ab"},
      // The array's pointer would mean nothing to the client: withheld.
      {"R4 array", R4Array, VT_EMPTY, 0, 16, u"", true},
  };
}

// Handle, quality and time all depend on the index, so an entry written in the wrong place shows
// up. The quality runs from 0xC0 to 0xC3 and then repeats.
std::vector<StreamItem> ItemsOf(const std::vector<ValueCase>& cases) {
  std::vector<StreamItem> items;
  for (size_t i = 0; i < cases.size(); ++i) {
    items.emplace_back();
    StreamItem& item = items.back();
    item.clientHandle = 100 + static_cast<DWORD>(i);
    item.quality = static_cast<WORD>(0x00C0 | (i % 4));
    item.timestamp = FILETIME{0x10000000u + static_cast<DWORD>(i), 0x01D9ABCDu};
    item.value = cases[i].make();
  }
  return items;
}

class DataStreamLayout : public ::testing::TestWithParam<bool> {};

// The stream is a group header, then the item headers, then the values packed without padding. The
// test adds up the sizes itself and requires the block size, the stream's own size and each value
// offset to agree with that sum.
TEST_P(DataStreamLayout, EveryValueKindSitsRightAfterThePreviousOne) {
  const bool withTime = GetParam();
  const std::vector<ValueCase> cases = Cases();
  const std::vector<StreamItem> items = ItemsOf(cases);
  GlobalBlock block = BuildDataStream(0xC0FFEE, 77, withTime, items);
  ASSERT_TRUE(block);

  // With the 18 cases above, the values begin at 20 + 18 * 20 = 380 with time and at 20 + 18 * 12
  // = 236 without.
  const size_t headers = 20 + cases.size() * (withTime ? 20 : 12);
  size_t expectedSize = headers;
  for (const ValueCase& c : cases) expectedSize += c.size;
  EXPECT_EQ(GlobalSize(block.handle()), expectedSize);

  opc_stream::DataStream stream;
  std::string error;
  ASSERT_TRUE(opc_stream::ReadDataStream(block.bytes(), block.size(), withTime, &stream, &error)) << error;
  EXPECT_EQ(stream.size, expectedSize);
  EXPECT_EQ(stream.itemCount, cases.size());
  EXPECT_EQ(stream.groupClientHandle, 0xC0FFEEu);
  EXPECT_EQ(stream.transactionId, 77u);
  EXPECT_EQ(stream.status, 0u);
  // Strings shift whatever follows them. Without time, the empty BSTR starts at 236 + 11 * 16 =
  // 412 and the next value at 434, which is no multiple of 4.
  size_t offset = headers;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ValueCase& c = cases[i];
    const opc_stream::Item& item = stream.items[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(item.clientHandle, 100 + i);
    EXPECT_EQ(item.valueOffset, offset);
    // The withheld array is case 17 and was given 0x00C1, but must be reported as 0; the other
    // cases keep the quality they were given.
    EXPECT_EQ(item.quality, c.bad ? 0 : (0x00C0 | (i % 4)));
    EXPECT_EQ(item.reserved, 0);
    if (withTime) {
      EXPECT_EQ(item.timestamp, (uint64_t{0x01D9ABCD} << 32) | (0x10000000u + i));
    }
    EXPECT_EQ(item.value.type, c.type);
    for (uint16_t reserved : item.value.reserved) EXPECT_EQ(reserved, 0);
    EXPECT_EQ(item.value.as<uint64_t>(), c.field) << "only the type's own bytes, the rest 0";
    EXPECT_EQ(item.value.size, c.size);
    // byteCount leaves out the closing zero, while the size includes it: for the string cut to
    // "ab" the count is 4 and the size 26.
    if (c.type == VT_BSTR) {
      EXPECT_EQ(item.value.byteCount, 2 * c.text.size());
      EXPECT_EQ(item.value.text, c.text);
    }
    offset += c.size;
  }
}

// The parameterized suite runs as BothFormats/DataStreamLayout, so the plain tests below can use
// the name DataStreamLayout without a clash of fixtures.
INSTANTIATE_TEST_SUITE_P(BothFormats, DataStreamLayout, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WithTime") : std::string("WithoutTime");
                         });

TEST(DataStreamLayout, ThreeDoublesGiveTheDocumentedSizesAndOffsets) {
  std::vector<StreamItem> items(3);
  for (StreamItem& item : items) {
    item.value.vt = VT_R8;
    item.value.dblVal = 1.5;
  }
  struct Expected {
    bool withTime;
    size_t size;
    DWORD offsets[3];
  };
  // The first offset is the end of the headers, 20 + 3 * 20 = 80 or 20 + 3 * 12 = 56, and each
  // double then takes 16 bytes.
  for (const Expected& e : {Expected{true, 128, {80, 96, 112}}, Expected{false, 104, {56, 72, 88}}}) {
    GlobalBlock block = BuildDataStream(1, 0, e.withTime, items);
    ASSERT_TRUE(block);
    opc_stream::DataStream stream;
    ASSERT_TRUE(opc_stream::ReadDataStream(block.bytes(), block.size(), e.withTime, &stream));
    EXPECT_EQ(stream.size, e.size);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stream.items[i].valueOffset, e.offsets[i]);
  }
}

// A C client overlays the published header structures on the block.
TEST(DataStreamLayout, ThePublishedHeaderStructuresReadTheSameFields) {
  std::vector<StreamItem> items(2);
  items[0].clientHandle = 5;
  items[0].quality = 0x00D8;
  items[0].timestamp = FILETIME{11, 22};
  items[0].value.vt = VT_BSTR;
  items[0].value.bstrVal = SysAllocString(OLESTR("abc"));
  items[1].clientHandle = 6;
  items[1].value.vt = VT_I2;
  items[1].value.iVal = 9;
  GlobalBlock block = BuildDataStream(3, 4, true, items);
  ASSERT_TRUE(block);
  OPCGROUPHEADER group;
  // The structures are filled with memcpy, so the block's alignment does not matter. The check
  // does depend on their having no padding, because the item headers are read from directly behind
  // the group header.
  std::memcpy(&group, block.bytes(), sizeof group);
  EXPECT_EQ(group.dwSize, 20u + 2 * 20 + 28 + 16);
  EXPECT_EQ(group.dwItemCount, 2u);
  EXPECT_EQ(group.hClientGroup, 3u);
  EXPECT_EQ(group.dwTransactionID, 4u);
  EXPECT_EQ(group.hrStatus, S_OK);
  OPCITEMHEADER1 headers[2];
  std::memcpy(headers, block.bytes() + sizeof group, sizeof headers);
  EXPECT_EQ(headers[0].hClient, 5u);
  // The two item headers end at 20 + 2 * 20 = 60, where the first value starts. Its 28 bytes put
  // the second one at 88, and 16 more give the 104 of dwSize.
  EXPECT_EQ(headers[0].dwValueOffset, 60u);
  EXPECT_EQ(headers[0].wQuality, 0x00D8);
  EXPECT_EQ(headers[0].ftTimeStampItem.dwLowDateTime, 11u);
  EXPECT_EQ(headers[0].ftTimeStampItem.dwHighDateTime, 22u);
  EXPECT_EQ(headers[1].dwValueOffset, 60u + 28) << "right after the string, unaligned";
  WORD type = 0;
  std::memcpy(&type, block.bytes() + headers[1].dwValueOffset, sizeof type);
  EXPECT_EQ(type, VT_I2);

  GlobalBlock writes = BuildWriteCompleteStream(3, 4, {5}, {OPC_E_BADRIGHTS});
  ASSERT_TRUE(writes);
  OPCGROUPHEADERWRITE writeGroup;
  OPCITEMHEADERWRITE writeItem;
  std::memcpy(&writeGroup, writes.bytes(), sizeof writeGroup);
  std::memcpy(&writeItem, writes.bytes() + sizeof writeGroup, sizeof writeItem);
  EXPECT_EQ(writeGroup.dwItemCount, 1u);
  EXPECT_EQ(writeGroup.dwTransactionID, 4u);
  EXPECT_EQ(writeItem.hClient, 5u);
  EXPECT_EQ(writeItem.dwError, OPC_E_BADRIGHTS);
}

// No items is valid input: the builder still returns a block, not a null one, and the reader
// accepts it.
TEST(DataStreamLayout, AnEmptyListIsTheGroupHeaderAlone) {
  GlobalBlock block = BuildDataStream(5, 6, true, {});
  ASSERT_TRUE(block);
  opc_stream::DataStream stream;
  ASSERT_TRUE(opc_stream::ReadDataStream(block.bytes(), block.size(), true, &stream));
  EXPECT_EQ(stream.size, 20u);
  EXPECT_EQ(stream.itemCount, 0u);
}

TEST(WriteCompleteLayout, EachEntryCarriesItsHandleAndResult) {
  // 0x01000002 does not fit in 16 bits, so a shortened handle would show. The two vectors run in
  // parallel: entry i pairs handles[i] with results[i].
  const std::vector<DWORD> handles = {7, 0x01000002, 9};
  const std::vector<HRESULT> results = {S_OK, OPC_E_BADRIGHTS, DISP_E_TYPEMISMATCH};
  GlobalBlock block = BuildWriteCompleteStream(0xAA, 31, handles, results);
  ASSERT_TRUE(block);
  EXPECT_EQ(GlobalSize(block.handle()), 16u + 8 * 3);
  opc_stream::WriteCompleteStream stream;
  ASSERT_TRUE(opc_stream::ReadWriteCompleteStream(block.bytes(), block.size(), &stream));
  EXPECT_EQ(stream.itemCount, 3u);
  EXPECT_EQ(stream.groupClientHandle, 0xAAu);
  EXPECT_EQ(stream.transactionId, 31u);
  EXPECT_EQ(stream.status, 0u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stream.items[i].clientHandle, handles[i]);
    EXPECT_EQ(stream.items[i].error, static_cast<uint32_t>(results[i]));
  }
}

// The reader refuses what does not hold to the layout, so that a test (or
// the client) never reads a malformed stream as values.
TEST(DataStreamReader, RefusesMalformedStreams) {
  std::vector<StreamItem> items(2);
  items[0].value.vt = VT_I4;
  items[1].value.vt = VT_BSTR;
  items[1].value.bstrVal = SysAllocString(OLESTR("hi"));
  GlobalBlock block = BuildDataStream(1, 0, false, items);
  ASSERT_TRUE(block);
  // The intact stream has 86 bytes: headers up to 44, the I4 at 44, and the string at 60 with its
  // count at 76 and its characters from 80. Each damage is applied to a new copy, so the effects
  // do not add up.
  const std::vector<BYTE> good(block.bytes(), block.bytes() + block.size());
  struct Damage {
    const char* name;
    std::function<void(std::vector<BYTE>&)> apply;
  };
  // The offsets follow from that layout. Byte 0 turns a dwSize of 86 into 87 or 84. 20 + 12 + 4 is
  // the second item's value offset, moved from 60 to 64. 20 + 24 + 16 + 16 is the string's byte
  // count, 4 for "hi", replaced by 64 or 3. The last two bytes are the closing zero.
  const Damage damages[] = {
      {"dwSize past the block", [](std::vector<BYTE>& b) { b[0] += 1; }},
      {"dwSize short of the values", [](std::vector<BYTE>& b) { b[0] -= 2; }},
      {"too many items",
       [](std::vector<BYTE>& b) {
         // These are the low two bytes of the item count, which becomes 65535, far more headers
         // than 86 bytes can hold.
         b[4] = 0xFF;
         b[5] = 0xFF;
       }},
      {"a gap before a value", [](std::vector<BYTE>& b) { b[20 + 12 + 4] += 4; }},
      {"a string count past the end", [](std::vector<BYTE>& b) { b[20 + 24 + 16 + 16] = 0x40; }},
      {"an odd string count", [](std::vector<BYTE>& b) { b[20 + 24 + 16 + 16] = 3; }},
      {"no zero character", [](std::vector<BYTE>& b) { b[b.size() - 2] = 'x'; }},
      {"shorter than the header", [](std::vector<BYTE>& b) { b.resize(12); }},
  };
  for (const Damage& damage : damages) {
    std::vector<BYTE> bytes = good;
    damage.apply(bytes);
    opc_stream::DataStream stream;
    std::string error;
    EXPECT_FALSE(opc_stream::ReadDataStream(bytes.data(), bytes.size(), false, &stream, &error))
        << damage.name;
    EXPECT_FALSE(error.empty()) << damage.name;
  }
  opc_stream::DataStream stream;
  // The undamaged stream must pass, otherwise the refusals above would prove nothing.
  EXPECT_TRUE(opc_stream::ReadDataStream(good.data(), good.size(), false, &stream));
  opc_stream::WriteCompleteStream writes;
  // Two entries would need 16 + 2 * 8 = 32 bytes, but the block has only 20.
  const BYTE claimsTwo[20] = {2};
  EXPECT_FALSE(opc_stream::ReadWriteCompleteStream(claimsTwo, sizeof claimsTwo, &writes));
}

}  // namespace
}  // namespace orv::test
