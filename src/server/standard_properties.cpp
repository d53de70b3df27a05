#include "server/standard_properties.h"

#include <iterator>

#include "core/library_state.h"
#include "orvane/opc.h"

namespace orv {

namespace {

// The scan rate reported for every tag: a fixed figure that does not follow
// the server rate.
constexpr FLOAT kReportedScanRate = 10.0f;

}  // namespace

const PropertyRow kStandardProperties[kStandardPropertyCount] = {
    {OPC_PROPERTY_DATATYPE, OLESTR("Item Canonical Data Type"), VT_I2},
    {OPC_PROPERTY_VALUE, OLESTR("Item Value"), VT_EMPTY},  // the tag's own: PropertyRowsOf
    {OPC_PROPERTY_QUALITY, OLESTR("Item Quality"), VT_I2},
    {OPC_PROPERTY_TIMESTAMP, OLESTR("Item Timestamp"), VT_DATE},
    {OPC_PROPERTY_ACCESS_RIGHTS, OLESTR("Item Access Rights"), VT_I4},
    {OPC_PROPERTY_SCAN_RATE, OLESTR("Server Scan Rate"), VT_R4},
};

std::vector<PropertyRow> PropertyRowsOf(const CProcessTag& tag) {
  AssertGlobalLockHeld();
  std::vector<PropertyRow> rows(std::begin(kStandardProperties), std::end(kStandardProperties));
  // The value is declared in the type it is read in, the tag's current one:
  // a client sizes and formats what it reads by this type.
  rows[OPC_PROPERTY_VALUE - 1].dataType = tag.value.vt;
  rows.reserve(kStandardPropertyCount + tag.properties().size());
  for (const auto& property : tag.properties())
    rows.push_back(PropertyRow{property->id, property->description.c_str(), property->value.vt});
  return rows;
}

DATE LocalTimestampDate(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME calendar;
  // The shift to local time uses the machine's current daylight-saving setting, so a winter
  // timestamp read in summer comes out an hour off winter clock time.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &calendar)) return 0.0;
  // Whole seconds on every build, whatever the conversion does with the rest.
  calendar.wMilliseconds = 0;
  DOUBLE date = 0.0;
  if (!SystemTimeToVariantTime(&calendar, &date)) return 0.0;
  return date;
}

bool HasProperty(const CProcessTag& tag, DWORD id) {
  return (id >= OPC_PROPERTY_DATATYPE && id <= OPC_PROPERTY_SCAN_RATE) || tag.findProperty(id) != nullptr;
}

HRESULT ReadProperty(const CProcessTag& tag, DWORD id, VARIANT* value) {
  switch (id) {
    case OPC_PROPERTY_DATATYPE:
      value->vt = VT_I2;
      // The type code itself is the value: a VT_R4 tag yields 4.
      value->iVal = static_cast<SHORT>(tag.value.vt);
      return S_OK;
    case OPC_PROPERTY_VALUE:
      // VariantCopy clears its destination first, hence the need for an initialised `value`. The
      // cast only drops const, as the source is just read.
      return VariantCopy(value, const_cast<VARIANT*>(&tag.value));
    case OPC_PROPERTY_QUALITY:
      value->vt = VT_I2;
      value->iVal = static_cast<SHORT>(tag.quality);
      return S_OK;
    case OPC_PROPERTY_TIMESTAMP:
      value->vt = VT_DATE;
      value->date = LocalTimestampDate(tag.timestamp);
      return S_OK;
    case OPC_PROPERTY_ACCESS_RIGHTS:
      value->vt = VT_I4;
      value->lVal = static_cast<LONG>(tag.accessRights);
      return S_OK;
    case OPC_PROPERTY_SCAN_RATE:
      value->vt = VT_R4;
      value->fltVal = kReportedScanRate;
      return S_OK;
    default:
      break;
  }
  // Only IDs outside 1 to 6 get here, so a host property with a standard ID would never be read.
  const CTagProperty* property = tag.findProperty(id);
  if (property == nullptr) return OPC_E_INVALID_PID;
  return VariantCopy(value, const_cast<VARIANT*>(&property->value));
}

}  // namespace orv
