// The 64-bit layout of every OPC structure: size, alignment, and the offset
// and width of every field, against the published table. Clients built with
// any compiler read these blocks from the server's task memory and callbacks,
// so one byte off is a corrupted value on the other side.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "orvane/opc.h"

namespace {

// Pairs what this compiler makes of a type with the expected numbers. It also serves for the
// enumerations and OPCHANDLE, since only size and alignment are compared.
struct StructCase {
  const char* name;
  size_t size;
  size_t alignment;
  size_t expectedSize;
  size_t expectedAlignment;
};

// Pairs the measured place of one field with the expected one. Both offset and width are in bytes.
struct FieldCase {
  const char* name;
  size_t offset;
  size_t width;
  size_t expectedOffset;
  size_t expectedWidth;
};

// The size and alignment arguments are the expected values; sizeof and alignof supply the measured
// ones. Their order must match the fields of StructCase, because all four are size_t and the
// compiler would accept a swap.
#define ORV_STRUCT(type, size, alignment)               \
  StructCase {                                          \
#type, sizeof(type), alignof(type), size, alignment \
  }
// The adjacent literals join into one label, such as "OPCITEMDEF::pBlob". sizeof(type::field)
// needs no object because its operand is not evaluated.
#define ORV_FIELD(type, field, offset, width)                                    \
  FieldCase {                                                                    \
#type "::" #field, offsetof(type, field), sizeof(type::field), offset, width \
  }

// Widths of the field types on 64-bit Windows.
constexpr size_t kPointer = 8;
// Eight bytes of type tag and reserved words, then a 16-byte union whose largest member holds two
// pointers. With 32-bit pointers it would be 16 bytes, so these tables hold for 64-bit builds
// only.
constexpr size_t kVariant = 24;
// Two 32-bit halves, so its alignment is 4 and not 8. That is why it may start at offsets such as
// 4 in OPCITEMSTATE or 44 in OPCCONDITIONSTATE.
constexpr size_t kFiletime = 8;
constexpr size_t kEnum = 4;

TEST(OpcLayout, StructuresHaveThePublishedSizeAndAlignment) {
  // The size includes padding after the last field, which the field tables cannot show. In
  // OPCITEMDEF the last field ends at 42 + 2 = 44, and the alignment of 8 rounds the size up to
  // 48. OPCGROUPHEADER has alignment 4 and stays at 20.
  const StructCase cases[] = {
      ORV_STRUCT(OPCITEMSTATE, 40, 8),        ORV_STRUCT(OPCITEMDEF, 48, 8),
      ORV_STRUCT(OPCITEMRESULT, 24, 8),       ORV_STRUCT(OPCITEMATTRIBUTES, 80, 8),
      ORV_STRUCT(OPCSERVERSTATUS, 56, 8),     ORV_STRUCT(OPCGROUPHEADER, 20, 4),
      ORV_STRUCT(OPCITEMHEADER1, 20, 4),      ORV_STRUCT(OPCITEMHEADER2, 12, 4),
      ORV_STRUCT(OPCGROUPHEADERWRITE, 16, 4), ORV_STRUCT(OPCITEMHEADERWRITE, 8, 4),
      ORV_STRUCT(ONEVENTSTRUCT, 104, 8),      ORV_STRUCT(OPCEVENTSERVERSTATUS, 48, 8),
      ORV_STRUCT(OPCCONDITIONSTATE, 160, 8),
  };
  // A wrong size shifts every element of an array after the first: the third OPCITEMSTATE must
  // start at 2 * 40 = 80. Alignment is checked separately because it decides where the structure
  // lands inside another one.
  for (const StructCase& c : cases) {
    EXPECT_EQ(c.size, c.expectedSize) << "sizeof " << c.name;
    EXPECT_EQ(c.alignment, c.expectedAlignment) << "alignof " << c.name;
  }
}

// In memory every enumeration is a 32-bit int (on the wire it is 16 bits, which
// is the proxy's business).
TEST(OpcLayout, EnumerationsAreFourBytes) {
  // The last row is a handle type and not an enumeration, hence the plain 4 in place of kEnum.
  const StructCase cases[] = {
      ORV_STRUCT(OPCDATASOURCE, kEnum, 4),
      ORV_STRUCT(OPCBROWSETYPE, kEnum, 4),
      ORV_STRUCT(OPCNAMESPACETYPE, kEnum, 4),
      ORV_STRUCT(OPCBROWSEDIRECTION, kEnum, 4),
      ORV_STRUCT(OPCEUTYPE, kEnum, 4),
      ORV_STRUCT(OPCSERVERSTATE, kEnum, 4),
      ORV_STRUCT(OPCENUMSCOPE, kEnum, 4),
      ORV_STRUCT(OPCBROWSEFILTER, kEnum, 4),
      ORV_STRUCT(OPCAEBROWSEDIRECTION, kEnum, 4),
      ORV_STRUCT(OPCAEBROWSETYPE, kEnum, 4),
      ORV_STRUCT(OPCEVENTSERVERSTATE, kEnum, 4),
      ORV_STRUCT(OPCHANDLE, 4, 4),
  };
  // Size and alignment of 4 let an enumeration sit between DWORDs without a gap, as dwServerState
  // at 24 does before dwGroupCount at 28 in OPCSERVERSTATUS.
  for (const StructCase& c : cases) {
    EXPECT_EQ(c.size, c.expectedSize) << "sizeof " << c.name;
    EXPECT_EQ(c.alignment, c.expectedAlignment) << "alignof " << c.name;
  }
}

// The width is checked as well because padding can hide a changed type. If dwSeverity in
// ONEVENTSTRUCT, at 40, grew from 4 to 8 bytes, the next field would still start at 48 and every
// offset would match.
void ExpectFields(const FieldCase* begin, const FieldCase* end) {
  for (const FieldCase* c = begin; c != end; ++c) {
    EXPECT_EQ(c->offset, c->expectedOffset) << "offset of " << c->name;
    EXPECT_EQ(c->width, c->expectedWidth) << "width of " << c->name;
  }
}

TEST(OpcLayout, DataAccessFieldsSitAtThePublishedOffsets) {
  // Gaps between rows are padding in front of 8-byte aligned fields. In OPCITEMDEF dwBlobSize ends
  // at 28 and pBlob starts at 32; in OPCSERVERSTATUS wReserved ends at 44 and szVendorInfo starts
  // at 48. OPCITEMSTATE has no gap: 0, 4, 12, 14, 16, ending at 40.
  const FieldCase cases[] = {
      ORV_FIELD(OPCITEMSTATE, hClient, 0, 4),
      ORV_FIELD(OPCITEMSTATE, ftTimeStamp, 4, kFiletime),
      ORV_FIELD(OPCITEMSTATE, wQuality, 12, 2),
      ORV_FIELD(OPCITEMSTATE, wReserved, 14, 2),
      ORV_FIELD(OPCITEMSTATE, vDataValue, 16, kVariant),

      ORV_FIELD(OPCITEMDEF, szAccessPath, 0, kPointer),
      ORV_FIELD(OPCITEMDEF, szItemID, 8, kPointer),
      ORV_FIELD(OPCITEMDEF, bActive, 16, 4),
      ORV_FIELD(OPCITEMDEF, hClient, 20, 4),
      ORV_FIELD(OPCITEMDEF, dwBlobSize, 24, 4),
      ORV_FIELD(OPCITEMDEF, pBlob, 32, kPointer),
      ORV_FIELD(OPCITEMDEF, vtRequestedDataType, 40, 2),
      ORV_FIELD(OPCITEMDEF, wReserved, 42, 2),

      ORV_FIELD(OPCITEMRESULT, hServer, 0, 4),
      ORV_FIELD(OPCITEMRESULT, vtCanonicalDataType, 4, 2),
      ORV_FIELD(OPCITEMRESULT, wReserved, 6, 2),
      ORV_FIELD(OPCITEMRESULT, dwAccessRights, 8, 4),
      ORV_FIELD(OPCITEMRESULT, dwBlobSize, 12, 4),
      ORV_FIELD(OPCITEMRESULT, pBlob, 16, kPointer),

      ORV_FIELD(OPCITEMATTRIBUTES, szAccessPath, 0, kPointer),
      ORV_FIELD(OPCITEMATTRIBUTES, szItemID, 8, kPointer),
      ORV_FIELD(OPCITEMATTRIBUTES, bActive, 16, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, hClient, 20, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, hServer, 24, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, dwAccessRights, 28, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, dwBlobSize, 32, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, pBlob, 40, kPointer),
      ORV_FIELD(OPCITEMATTRIBUTES, vtRequestedDataType, 48, 2),
      ORV_FIELD(OPCITEMATTRIBUTES, vtCanonicalDataType, 50, 2),
      ORV_FIELD(OPCITEMATTRIBUTES, dwEUType, 52, kEnum),
      ORV_FIELD(OPCITEMATTRIBUTES, vEUInfo, 56, kVariant),

      ORV_FIELD(OPCSERVERSTATUS, ftStartTime, 0, kFiletime),
      ORV_FIELD(OPCSERVERSTATUS, ftCurrentTime, 8, kFiletime),
      ORV_FIELD(OPCSERVERSTATUS, ftLastUpdateTime, 16, kFiletime),
      ORV_FIELD(OPCSERVERSTATUS, dwServerState, 24, kEnum),
      ORV_FIELD(OPCSERVERSTATUS, dwGroupCount, 28, 4),
      ORV_FIELD(OPCSERVERSTATUS, dwBandWidth, 32, 4),
      ORV_FIELD(OPCSERVERSTATUS, wMajorVersion, 36, 2),
      ORV_FIELD(OPCSERVERSTATUS, wMinorVersion, 38, 2),
      ORV_FIELD(OPCSERVERSTATUS, wBuildNumber, 40, 2),
      ORV_FIELD(OPCSERVERSTATUS, wReserved, 42, 2),
      ORV_FIELD(OPCSERVERSTATUS, szVendorInfo, 48, kPointer),
  };
  ExpectFields(std::begin(cases), std::end(cases));
}

// The 1.0 stream headers are byte formats: the same offsets on every platform.
TEST(OpcLayout, StreamHeaderFieldsSitAtThePublishedOffsets) {
  // With no pointer in them, these headers do not depend on the pointer size. OPCITEMHEADER1 and
  // OPCITEMHEADER2 agree in their first 12 bytes, and only the first goes on with a timestamp.
  // OPCGROUPHEADERWRITE has no dwSize, so its fields sit four bytes earlier than in
  // OPCGROUPHEADER: hClientGroup is at 4 instead of 8.
  const FieldCase cases[] = {
      ORV_FIELD(OPCGROUPHEADER, dwSize, 0, 4),
      ORV_FIELD(OPCGROUPHEADER, dwItemCount, 4, 4),
      ORV_FIELD(OPCGROUPHEADER, hClientGroup, 8, 4),
      ORV_FIELD(OPCGROUPHEADER, dwTransactionID, 12, 4),
      ORV_FIELD(OPCGROUPHEADER, hrStatus, 16, 4),

      ORV_FIELD(OPCITEMHEADER1, hClient, 0, 4),
      ORV_FIELD(OPCITEMHEADER1, dwValueOffset, 4, 4),
      ORV_FIELD(OPCITEMHEADER1, wQuality, 8, 2),
      ORV_FIELD(OPCITEMHEADER1, wReserved, 10, 2),
      ORV_FIELD(OPCITEMHEADER1, ftTimeStampItem, 12, kFiletime),

      ORV_FIELD(OPCITEMHEADER2, hClient, 0, 4),
      ORV_FIELD(OPCITEMHEADER2, dwValueOffset, 4, 4),
      ORV_FIELD(OPCITEMHEADER2, wQuality, 8, 2),
      ORV_FIELD(OPCITEMHEADER2, wReserved, 10, 2),

      ORV_FIELD(OPCGROUPHEADERWRITE, dwItemCount, 0, 4),
      ORV_FIELD(OPCGROUPHEADERWRITE, hClientGroup, 4, 4),
      ORV_FIELD(OPCGROUPHEADERWRITE, dwTransactionID, 8, 4),
      ORV_FIELD(OPCGROUPHEADERWRITE, hrStatus, 12, 4),

      ORV_FIELD(OPCITEMHEADERWRITE, hClient, 0, 4),
      ORV_FIELD(OPCITEMHEADERWRITE, dwError, 4, 4),
  };
  // In each header the rows add up to the size expected in the structure test, for example 12 + 8
  // = 20 for OPCITEMHEADER1, so there is no padding inside or at the end.
  ExpectFields(std::begin(cases), std::end(cases));
}

TEST(OpcLayout, AlarmsAndEventsFieldsSitAtThePublishedOffsets) {
  // The four timestamps of OPCCONDITIONSTATE run from 44 to 76, and four bytes of padding bring
  // szAcknowledgerID to 80. With 8-byte alignment they would run from 48 to 80 and leave that
  // pointer where it is, so only their own rows would reveal the shift. OPCEVENTSERVERSTATUS lacks
  // the group count and bandwidth of OPCSERVERSTATUS, which puts its version fields at 28 instead
  // of 36.
  const FieldCase cases[] = {
      ORV_FIELD(ONEVENTSTRUCT, wChangeMask, 0, 2),
      ORV_FIELD(ONEVENTSTRUCT, wNewState, 2, 2),
      ORV_FIELD(ONEVENTSTRUCT, szSource, 8, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, ftTime, 16, kFiletime),
      ORV_FIELD(ONEVENTSTRUCT, szMessage, 24, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, dwEventType, 32, 4),
      ORV_FIELD(ONEVENTSTRUCT, dwEventCategory, 36, 4),
      ORV_FIELD(ONEVENTSTRUCT, dwSeverity, 40, 4),
      ORV_FIELD(ONEVENTSTRUCT, szConditionName, 48, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, szSubconditionName, 56, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, wQuality, 64, 2),
      ORV_FIELD(ONEVENTSTRUCT, wReserved, 66, 2),
      ORV_FIELD(ONEVENTSTRUCT, bAckRequired, 68, 4),
      ORV_FIELD(ONEVENTSTRUCT, ftActiveTime, 72, kFiletime),
      ORV_FIELD(ONEVENTSTRUCT, dwCookie, 80, 4),
      ORV_FIELD(ONEVENTSTRUCT, dwNumEventAttrs, 84, 4),
      ORV_FIELD(ONEVENTSTRUCT, pEventAttributes, 88, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, szActorID, 96, kPointer),

      ORV_FIELD(OPCEVENTSERVERSTATUS, ftStartTime, 0, kFiletime),
      ORV_FIELD(OPCEVENTSERVERSTATUS, ftCurrentTime, 8, kFiletime),
      ORV_FIELD(OPCEVENTSERVERSTATUS, ftLastUpdateTime, 16, kFiletime),
      ORV_FIELD(OPCEVENTSERVERSTATUS, dwServerState, 24, kEnum),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wMajorVersion, 28, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wMinorVersion, 30, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wBuildNumber, 32, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wReserved, 34, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, szVendorInfo, 40, kPointer),

      ORV_FIELD(OPCCONDITIONSTATE, wState, 0, 2),
      ORV_FIELD(OPCCONDITIONSTATE, wReserved1, 2, 2),
      ORV_FIELD(OPCCONDITIONSTATE, szActiveSubCondition, 8, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, szASCDefinition, 16, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, dwASCSeverity, 24, 4),
      ORV_FIELD(OPCCONDITIONSTATE, szASCDescription, 32, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, wQuality, 40, 2),
      ORV_FIELD(OPCCONDITIONSTATE, wReserved2, 42, 2),
      ORV_FIELD(OPCCONDITIONSTATE, ftLastAckTime, 44, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, ftSubCondLastActive, 52, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, ftCondLastActive, 60, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, ftCondLastInactive, 68, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, szAcknowledgerID, 80, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, szComment, 88, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, dwNumSCs, 96, 4),
      ORV_FIELD(OPCCONDITIONSTATE, pszSCNames, 104, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pszSCDefinitions, 112, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pdwSCSeverities, 120, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pszSCDescriptions, 128, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, dwNumEventAttrs, 136, 4),
      ORV_FIELD(OPCCONDITIONSTATE, pEventAttributes, 144, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pErrors, 152, kPointer),
  };
  ExpectFields(std::begin(cases), std::end(cases));
}

#undef ORV_FIELD
#undef ORV_STRUCT

}  // namespace
