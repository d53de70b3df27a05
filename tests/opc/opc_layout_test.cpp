// The 32- and 64-bit layout of every OPC structure: size, alignment, and the
// offset and width of every field, against the published table (both of its
// columns: each build checks its own). Clients built with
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

struct FieldCase {
  const char* name;
  size_t offset;
  size_t width;
  size_t expectedOffset;
  size_t expectedWidth;
};

// The published number on 32-bit (x86) and on 64-bit (x64) Windows; the
// Linux build has the 64-bit layout.
constexpr size_t ByBitness(size_t x86, size_t x64) {
  return sizeof(void*) == 4 ? x86 : x64;
}

#define ORV_STRUCT(type, x86Size, x86Alignment, x64Size, x64Alignment)                                     \
  StructCase {                                                                                             \
#type, sizeof(type), alignof(type), ByBitness(x86Size, x64Size), ByBitness(x86Alignment, x64Alignment) \
  }
#define ORV_FIELD(type, field, x86Offset, x64Offset, width)                                               \
  FieldCase {                                                                                             \
#type "::" #field, offsetof(type, field), sizeof(type::field), ByBitness(x86Offset, x64Offset), width \
  }

// Widths of the field types.
constexpr size_t kPointer = sizeof(void*);
constexpr size_t kVariant = ByBitness(16, 24);
constexpr size_t kFiletime = 8;
constexpr size_t kEnum = 4;

TEST(OpcLayout, StructuresHaveThePublishedSizeAndAlignment) {
  const StructCase cases[] = {
      ORV_STRUCT(OPCITEMSTATE, 32, 8, 40, 8),        ORV_STRUCT(OPCITEMDEF, 28, 4, 48, 8),
      ORV_STRUCT(OPCITEMRESULT, 20, 4, 24, 8),       ORV_STRUCT(OPCITEMATTRIBUTES, 56, 8, 80, 8),
      ORV_STRUCT(OPCSERVERSTATUS, 48, 4, 56, 8),     ORV_STRUCT(OPCGROUPHEADER, 20, 4, 20, 4),
      ORV_STRUCT(OPCITEMHEADER1, 20, 4, 20, 4),      ORV_STRUCT(OPCITEMHEADER2, 12, 4, 12, 4),
      ORV_STRUCT(OPCGROUPHEADERWRITE, 16, 4, 16, 4), ORV_STRUCT(OPCITEMHEADERWRITE, 8, 4, 8, 4),
      ORV_STRUCT(ONEVENTSTRUCT, 72, 4, 104, 8),      ORV_STRUCT(OPCEVENTSERVERSTATUS, 40, 4, 48, 8),
      ORV_STRUCT(OPCCONDITIONSTATE, 96, 4, 160, 8),  ORV_STRUCT(OPCITEMVQT, 40, 8, 48, 8),
      ORV_STRUCT(OPCITEMPROPERTY, 40, 8, 56, 8),     ORV_STRUCT(OPCITEMPROPERTIES, 16, 4, 24, 8),
      ORV_STRUCT(OPCBROWSEELEMENT, 32, 4, 48, 8),
  };
  for (const StructCase& c : cases) {
    EXPECT_EQ(c.size, c.expectedSize) << "sizeof " << c.name;
    EXPECT_EQ(c.alignment, c.expectedAlignment) << "alignof " << c.name;
  }
}

// In memory every enumeration is a 32-bit int (on the wire it is 16 bits, which
// is the proxy's business).
TEST(OpcLayout, EnumerationsAreFourBytes) {
  const StructCase cases[] = {
      ORV_STRUCT(OPCDATASOURCE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCBROWSETYPE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCNAMESPACETYPE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCBROWSEDIRECTION, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCEUTYPE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCSERVERSTATE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCENUMSCOPE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCBROWSEFILTER, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCAEBROWSEDIRECTION, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCAEBROWSETYPE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCEVENTSERVERSTATE, kEnum, 4, kEnum, 4),
      ORV_STRUCT(OPCHANDLE, 4, 4, 4, 4),
  };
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
  const FieldCase cases[] = {
      ORV_FIELD(OPCITEMSTATE, hClient, 0, 0, 4),
      ORV_FIELD(OPCITEMSTATE, ftTimeStamp, 4, 4, kFiletime),
      ORV_FIELD(OPCITEMSTATE, wQuality, 12, 12, 2),
      ORV_FIELD(OPCITEMSTATE, wReserved, 14, 14, 2),
      ORV_FIELD(OPCITEMSTATE, vDataValue, 16, 16, kVariant),

      ORV_FIELD(OPCITEMDEF, szAccessPath, 0, 0, kPointer),
      ORV_FIELD(OPCITEMDEF, szItemID, 4, 8, kPointer),
      ORV_FIELD(OPCITEMDEF, bActive, 8, 16, 4),
      ORV_FIELD(OPCITEMDEF, hClient, 12, 20, 4),
      ORV_FIELD(OPCITEMDEF, dwBlobSize, 16, 24, 4),
      ORV_FIELD(OPCITEMDEF, pBlob, 20, 32, kPointer),
      ORV_FIELD(OPCITEMDEF, vtRequestedDataType, 24, 40, 2),
      ORV_FIELD(OPCITEMDEF, wReserved, 26, 42, 2),

      ORV_FIELD(OPCITEMRESULT, hServer, 0, 0, 4),
      ORV_FIELD(OPCITEMRESULT, vtCanonicalDataType, 4, 4, 2),
      ORV_FIELD(OPCITEMRESULT, wReserved, 6, 6, 2),
      ORV_FIELD(OPCITEMRESULT, dwAccessRights, 8, 8, 4),
      ORV_FIELD(OPCITEMRESULT, dwBlobSize, 12, 12, 4),
      ORV_FIELD(OPCITEMRESULT, pBlob, 16, 16, kPointer),

      ORV_FIELD(OPCITEMATTRIBUTES, szAccessPath, 0, 0, kPointer),
      ORV_FIELD(OPCITEMATTRIBUTES, szItemID, 4, 8, kPointer),
      ORV_FIELD(OPCITEMATTRIBUTES, bActive, 8, 16, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, hClient, 12, 20, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, hServer, 16, 24, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, dwAccessRights, 20, 28, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, dwBlobSize, 24, 32, 4),
      ORV_FIELD(OPCITEMATTRIBUTES, pBlob, 28, 40, kPointer),
      ORV_FIELD(OPCITEMATTRIBUTES, vtRequestedDataType, 32, 48, 2),
      ORV_FIELD(OPCITEMATTRIBUTES, vtCanonicalDataType, 34, 50, 2),
      ORV_FIELD(OPCITEMATTRIBUTES, dwEUType, 36, 52, kEnum),
      ORV_FIELD(OPCITEMATTRIBUTES, vEUInfo, 40, 56, kVariant),

      ORV_FIELD(OPCSERVERSTATUS, ftStartTime, 0, 0, kFiletime),
      ORV_FIELD(OPCSERVERSTATUS, ftCurrentTime, 8, 8, kFiletime),
      ORV_FIELD(OPCSERVERSTATUS, ftLastUpdateTime, 16, 16, kFiletime),
      ORV_FIELD(OPCSERVERSTATUS, dwServerState, 24, 24, kEnum),
      ORV_FIELD(OPCSERVERSTATUS, dwGroupCount, 28, 28, 4),
      ORV_FIELD(OPCSERVERSTATUS, dwBandWidth, 32, 32, 4),
      ORV_FIELD(OPCSERVERSTATUS, wMajorVersion, 36, 36, 2),
      ORV_FIELD(OPCSERVERSTATUS, wMinorVersion, 38, 38, 2),
      ORV_FIELD(OPCSERVERSTATUS, wBuildNumber, 40, 40, 2),
      ORV_FIELD(OPCSERVERSTATUS, wReserved, 42, 42, 2),
      ORV_FIELD(OPCSERVERSTATUS, szVendorInfo, 44, 48, kPointer),
  };
  ExpectFields(std::begin(cases), std::end(cases));
}

TEST(OpcLayout, DataAccess3FieldsSitAtThePublishedOffsets) {
  const FieldCase cases[] = {
      ORV_FIELD(OPCITEMVQT, vDataValue, 0, 0, kVariant),
      ORV_FIELD(OPCITEMVQT, bQualitySpecified, 16, 24, 4),
      ORV_FIELD(OPCITEMVQT, wQuality, 20, 28, 2),
      ORV_FIELD(OPCITEMVQT, wReserved, 22, 30, 2),
      ORV_FIELD(OPCITEMVQT, bTimeStampSpecified, 24, 32, 4),
      ORV_FIELD(OPCITEMVQT, dwReserved, 28, 36, 4),
      ORV_FIELD(OPCITEMVQT, ftTimeStamp, 32, 40, kFiletime),

      ORV_FIELD(OPCITEMPROPERTY, vtDataType, 0, 0, 2),
      ORV_FIELD(OPCITEMPROPERTY, wReserved, 2, 2, 2),
      ORV_FIELD(OPCITEMPROPERTY, dwPropertyID, 4, 4, 4),
      ORV_FIELD(OPCITEMPROPERTY, szItemID, 8, 8, kPointer),
      ORV_FIELD(OPCITEMPROPERTY, szDescription, 12, 16, kPointer),
      ORV_FIELD(OPCITEMPROPERTY, vValue, 16, 24, kVariant),
      ORV_FIELD(OPCITEMPROPERTY, hrErrorID, 32, 48, 4),
      ORV_FIELD(OPCITEMPROPERTY, dwReserved, 36, 52, 4),

      ORV_FIELD(OPCITEMPROPERTIES, hrErrorID, 0, 0, 4),
      ORV_FIELD(OPCITEMPROPERTIES, dwNumProperties, 4, 4, 4),
      ORV_FIELD(OPCITEMPROPERTIES, pItemProperties, 8, 8, kPointer),
      ORV_FIELD(OPCITEMPROPERTIES, dwReserved, 12, 16, 4),

      ORV_FIELD(OPCBROWSEELEMENT, szName, 0, 0, kPointer),
      ORV_FIELD(OPCBROWSEELEMENT, szItemID, 4, 8, kPointer),
      ORV_FIELD(OPCBROWSEELEMENT, dwFlagValue, 8, 16, 4),
      ORV_FIELD(OPCBROWSEELEMENT, dwReserved, 12, 20, 4),
      ORV_FIELD(OPCBROWSEELEMENT, ItemProperties, 16, 24, ByBitness(16, 24)),
  };
  ExpectFields(std::begin(cases), std::end(cases));
}

// The 1.0 stream headers are byte formats: the same offsets on every platform.
TEST(OpcLayout, StreamHeaderFieldsSitAtThePublishedOffsets) {
  const FieldCase cases[] = {
      ORV_FIELD(OPCGROUPHEADER, dwSize, 0, 0, 4),
      ORV_FIELD(OPCGROUPHEADER, dwItemCount, 4, 4, 4),
      ORV_FIELD(OPCGROUPHEADER, hClientGroup, 8, 8, 4),
      ORV_FIELD(OPCGROUPHEADER, dwTransactionID, 12, 12, 4),
      ORV_FIELD(OPCGROUPHEADER, hrStatus, 16, 16, 4),

      ORV_FIELD(OPCITEMHEADER1, hClient, 0, 0, 4),
      ORV_FIELD(OPCITEMHEADER1, dwValueOffset, 4, 4, 4),
      ORV_FIELD(OPCITEMHEADER1, wQuality, 8, 8, 2),
      ORV_FIELD(OPCITEMHEADER1, wReserved, 10, 10, 2),
      ORV_FIELD(OPCITEMHEADER1, ftTimeStampItem, 12, 12, kFiletime),

      ORV_FIELD(OPCITEMHEADER2, hClient, 0, 0, 4),
      ORV_FIELD(OPCITEMHEADER2, dwValueOffset, 4, 4, 4),
      ORV_FIELD(OPCITEMHEADER2, wQuality, 8, 8, 2),
      ORV_FIELD(OPCITEMHEADER2, wReserved, 10, 10, 2),

      ORV_FIELD(OPCGROUPHEADERWRITE, dwItemCount, 0, 0, 4),
      ORV_FIELD(OPCGROUPHEADERWRITE, hClientGroup, 4, 4, 4),
      ORV_FIELD(OPCGROUPHEADERWRITE, dwTransactionID, 8, 8, 4),
      ORV_FIELD(OPCGROUPHEADERWRITE, hrStatus, 12, 12, 4),

      ORV_FIELD(OPCITEMHEADERWRITE, hClient, 0, 0, 4),
      ORV_FIELD(OPCITEMHEADERWRITE, dwError, 4, 4, 4),
  };
  ExpectFields(std::begin(cases), std::end(cases));
}

TEST(OpcLayout, AlarmsAndEventsFieldsSitAtThePublishedOffsets) {
  const FieldCase cases[] = {
      ORV_FIELD(ONEVENTSTRUCT, wChangeMask, 0, 0, 2),
      ORV_FIELD(ONEVENTSTRUCT, wNewState, 2, 2, 2),
      ORV_FIELD(ONEVENTSTRUCT, szSource, 4, 8, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, ftTime, 8, 16, kFiletime),
      ORV_FIELD(ONEVENTSTRUCT, szMessage, 16, 24, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, dwEventType, 20, 32, 4),
      ORV_FIELD(ONEVENTSTRUCT, dwEventCategory, 24, 36, 4),
      ORV_FIELD(ONEVENTSTRUCT, dwSeverity, 28, 40, 4),
      ORV_FIELD(ONEVENTSTRUCT, szConditionName, 32, 48, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, szSubconditionName, 36, 56, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, wQuality, 40, 64, 2),
      ORV_FIELD(ONEVENTSTRUCT, wReserved, 42, 66, 2),
      ORV_FIELD(ONEVENTSTRUCT, bAckRequired, 44, 68, 4),
      ORV_FIELD(ONEVENTSTRUCT, ftActiveTime, 48, 72, kFiletime),
      ORV_FIELD(ONEVENTSTRUCT, dwCookie, 56, 80, 4),
      ORV_FIELD(ONEVENTSTRUCT, dwNumEventAttrs, 60, 84, 4),
      ORV_FIELD(ONEVENTSTRUCT, pEventAttributes, 64, 88, kPointer),
      ORV_FIELD(ONEVENTSTRUCT, szActorID, 68, 96, kPointer),

      ORV_FIELD(OPCEVENTSERVERSTATUS, ftStartTime, 0, 0, kFiletime),
      ORV_FIELD(OPCEVENTSERVERSTATUS, ftCurrentTime, 8, 8, kFiletime),
      ORV_FIELD(OPCEVENTSERVERSTATUS, ftLastUpdateTime, 16, 16, kFiletime),
      ORV_FIELD(OPCEVENTSERVERSTATUS, dwServerState, 24, 24, kEnum),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wMajorVersion, 28, 28, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wMinorVersion, 30, 30, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wBuildNumber, 32, 32, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, wReserved, 34, 34, 2),
      ORV_FIELD(OPCEVENTSERVERSTATUS, szVendorInfo, 36, 40, kPointer),

      ORV_FIELD(OPCCONDITIONSTATE, wState, 0, 0, 2),
      ORV_FIELD(OPCCONDITIONSTATE, wReserved1, 2, 2, 2),
      ORV_FIELD(OPCCONDITIONSTATE, szActiveSubCondition, 4, 8, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, szASCDefinition, 8, 16, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, dwASCSeverity, 12, 24, 4),
      ORV_FIELD(OPCCONDITIONSTATE, szASCDescription, 16, 32, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, wQuality, 20, 40, 2),
      ORV_FIELD(OPCCONDITIONSTATE, wReserved2, 22, 42, 2),
      ORV_FIELD(OPCCONDITIONSTATE, ftLastAckTime, 24, 44, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, ftSubCondLastActive, 32, 52, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, ftCondLastActive, 40, 60, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, ftCondLastInactive, 48, 68, kFiletime),
      ORV_FIELD(OPCCONDITIONSTATE, szAcknowledgerID, 56, 80, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, szComment, 60, 88, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, dwNumSCs, 64, 96, 4),
      ORV_FIELD(OPCCONDITIONSTATE, pszSCNames, 68, 104, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pszSCDefinitions, 72, 112, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pdwSCSeverities, 76, 120, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pszSCDescriptions, 80, 128, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, dwNumEventAttrs, 84, 136, 4),
      ORV_FIELD(OPCCONDITIONSTATE, pEventAttributes, 88, 144, kPointer),
      ORV_FIELD(OPCCONDITIONSTATE, pErrors, 92, 152, kPointer),
  };
  ExpectFields(std::begin(cases), std::end(cases));
}

#undef ORV_FIELD
#undef ORV_STRUCT

}  // namespace
