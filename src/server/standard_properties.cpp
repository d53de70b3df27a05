#include "server/standard_properties.h"

#include <iterator>

namespace orv {

namespace {

constexpr DWORD kCanonicalDataType = 1;
constexpr DWORD kItemValue = 2;
constexpr DWORD kItemQuality = 3;
constexpr DWORD kItemTimestamp = 4;
constexpr DWORD kItemAccessRights = 5;
constexpr DWORD kServerScanRate = 6;

// The scan rate reported for every tag: a fixed figure that does not follow
// the server rate.
constexpr FLOAT kReportedScanRate = 10.0f;

// OPC_E_INVALID_PID.
constexpr HRESULT kInvalidPropertyId = static_cast<HRESULT>(0xC0040203);

}  // namespace

const PropertyRow kStandardProperties[kStandardPropertyCount] = {
    {kCanonicalDataType, OLESTR("Item Canonical Data Type"), VT_I2},
    {kItemValue, OLESTR("Item Value"), VT_R4},
    {kItemQuality, OLESTR("Item Quality"), VT_I2},
    {kItemTimestamp, OLESTR("Item Timestamp"), VT_DATE},
    {kItemAccessRights, OLESTR("Item Access Rights"), VT_I4},
    {kServerScanRate, OLESTR("Server Scan Rate"), VT_R4},
};

std::vector<PropertyRow> PropertyRowsOf(const CProcessTag& tag) {
  std::vector<PropertyRow> rows(std::begin(kStandardProperties), std::end(kStandardProperties));
  rows.reserve(kStandardPropertyCount + tag.properties.size());
  for (const auto& property : tag.properties)
    rows.push_back(PropertyRow{property->id, property->description.c_str(), property->value.vt});
  return rows;
}

DATE LocalTimestampDate(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME calendar;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &calendar)) return 0.0;
  // Whole seconds on every build, whatever the conversion does with the rest.
  calendar.wMilliseconds = 0;
  DOUBLE date = 0.0;
  if (!SystemTimeToVariantTime(&calendar, &date)) return 0.0;
  return date;
}

bool HasProperty(const CProcessTag& tag, DWORD id) {
  return (id >= kCanonicalDataType && id <= kServerScanRate) || tag.findProperty(id) != nullptr;
}

HRESULT ReadProperty(const CProcessTag& tag, DWORD id, VARIANT* value) {
  switch (id) {
    case kCanonicalDataType:
      value->vt = VT_I2;
      value->iVal = static_cast<SHORT>(tag.value.vt);
      return S_OK;
    case kItemValue:
      return VariantCopy(value, const_cast<VARIANT*>(&tag.value));
    case kItemQuality:
      value->vt = VT_I2;
      value->iVal = static_cast<SHORT>(tag.quality);
      return S_OK;
    case kItemTimestamp:
      value->vt = VT_DATE;
      value->date = LocalTimestampDate(tag.timestamp);
      return S_OK;
    case kItemAccessRights:
      value->vt = VT_I4;
      value->lVal = static_cast<LONG>(tag.accessRights);
      return S_OK;
    case kServerScanRate:
      value->vt = VT_R4;
      value->fltVal = kReportedScanRate;
      return S_OK;
    default:
      break;
  }
  const CTagProperty* property = tag.findProperty(id);
  if (property == nullptr) return kInvalidPropertyId;
  return VariantCopy(value, const_cast<VARIANT*>(&property->value));
}

}  // namespace orv
