/*
 * Turns VARIANTs, their types, OPC quality words and FILETIMEs into the texts the client prints,
 * and gathers them into record fields. ValueText converts by type and hands arrays to ArrayText,
 * which calls ValueText again for each element it shows. ValueField adds the choice between a bare
 * JSON number and a string. ValueFields puts its results in the order that ValueColumns names
 * them, so those two must change together.
 */
#include "value_text.h"

#include <cstdio>

#include "com_support.h"

namespace client {
namespace {

// Arrays show this many elements, then how many more there are.
constexpr size_t kShownElements = 10;

// `format` must hold exactly one conversion, and it must take a double.
std::string Printed(const char* format, double number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

std::string ErrorCodeText(SCODE code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// A DATE counts days from 1899-12-30; its fraction is the time of day (also
// for a date before then, where the whole part is negative).
// VariantTimeToSystemTime rounds to the second, so only the day comes from
// it and the time of day, to the millisecond, from the fraction.
std::string DateText(DATE date) {
  // The cast cuts toward zero, which splits negative dates correctly: -1.25 gives day -1 and
  // fraction 0.25, which is 06:00 on 1899-12-29.
  const double day = static_cast<double>(static_cast<long long>(date));
  double fraction = date - day;
  if (fraction < 0) fraction = -fraction;
  long long milliseconds = static_cast<long long>(fraction * 86400000.0 + 0.5);
  // Rounding can reach 86400000, which would print as 24:00:00.000. The limit keeps the time
  // within the day already chosen.
  if (milliseconds > 86399999) milliseconds = 86399999;
  SYSTEMTIME t{};
  // A day outside the range the system can convert is shown as the raw number.
  if (!VariantTimeToSystemTime(day, &t)) return Printed("%g", date);
  char text[40];
  // For example, 45296789 milliseconds give 12 hours, 754 % 60 = 34 minutes, 45296 % 60 = 56
  // seconds and 789 milliseconds.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02lld:%02lld:%02lld.%03lld", t.wYear, t.wMonth, t.wDay,
                milliseconds / 3600000, milliseconds / 60000 % 60, milliseconds / 1000 % 60,
                milliseconds % 1000);
  return text;
}

// Expects the type without its flag bits; nullptr lets TypeText fall back to the number.
const char* BaseTypeName(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I1:
      return "I1";
    case VT_I2:
      return "I2";
    case VT_I4:
      return "I4";
    case VT_I8:
      return "I8";
    case VT_UI1:
      return "UI1";
    case VT_UI2:
      return "UI2";
    case VT_UI4:
      return "UI4";
    case VT_UI8:
      return "UI8";
    case VT_INT:
      return "INT";
    case VT_UINT:
      return "UINT";
    case VT_R4:
      return "R4";
    case VT_R8:
      return "R8";
    case VT_CY:
      return "CY";
    case VT_DATE:
      return "DATE";
    case VT_BSTR:
      return "BSTR";
    case VT_BOOL:
      return "BOOL";
    case VT_ERROR:
      return "ERROR";
    case VT_DECIMAL:
      return "DECIMAL";
    case VT_VARIANT:
      return "VARIANT";
    default:
      return nullptr;
  }
}

// One element of a one-dimensional array, as a VARIANT of the element type.
bool ElementOf(const VARIANT& array, LONG index, VARIANT* element) {
  const VARTYPE type = static_cast<VARTYPE>(array.vt & VT_TYPEMASK);
  // Done before anything can fail, so that the caller may clear the element whatever the result.
  VariantInit(element);
  // Here the element is a whole VARIANT that brings its own type, so it is copied over `element`
  // itself.
  if (type == VT_VARIANT) return SUCCEEDED(SafeArrayGetElement(array.parray, &index, element));
  // The copy below goes into the eight bytes of llVal. A DECIMAL is larger and has a different
  // place in a VARIANT.
  if (type == VT_DECIMAL || SafeArrayGetElemsize(array.parray) > 8) return false;
  if (FAILED(SafeArrayGetElement(array.parray, &index, &element->llVal))) return false;
  // Set only after the copy succeeded. From here on VariantClear knows what it has to free, such
  // as the copied BSTR.
  element->vt = type;
  return true;
}

// The array pointer must not be null; ValueText checks that before it calls.
std::string ArrayText(const VARIANT& value) {
  if (SafeArrayGetDim(value.parray) != 1)
    return "(" + std::to_string(SafeArrayGetDim(value.parray)) + "-dimensional array)";
  // These starting values make the count 0, and the text "[]", if the bounds cannot be read.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(value.parray, 1, &low);
  SafeArrayGetUBound(value.parray, 1, &high);
  const LONG count = high - low + 1;
  std::string text = "[";
  // `i` counts from 0 while the array may start elsewhere: with bounds 1 to 3 the count is 3 and
  // the indexes read are 1, 2 and 3.
  for (LONG i = 0; i < count && i < static_cast<LONG>(kShownElements); ++i) {
    VARIANT element;
    // Strings are quoted so that a comma inside one does not look like the start of the next
    // element. An element that cannot be read shows as "?" and the rest still follow.
    const std::string shown =
        ElementOf(value, low + i, &element)
            ? element.vt == VT_BSTR ? "\"" + ValueText(element) + "\"" : ValueText(element)
            : "?";
    // The element is a copy that belongs to this loop, so it is released on each pass, after its
    // text is made.
    VariantClear(&element);
    text += (i == 0 ? "" : ", ") + shown;
  }
  // An array of 13 elements shows ten and then says that there are 3 more.
  if (count > static_cast<LONG>(kShownElements))
    text += ", \xE2\x80\xA6 (" + std::to_string(count - static_cast<LONG>(kShownElements)) + " more)";
  return text + "]";
}

}  // namespace

std::string TypeText(VARTYPE type) {
  const char* base = BaseTypeName(static_cast<VARTYPE>(type & VT_TYPEMASK));
  // A type without a name here still shows its number: 13 gives "VT_13", and with the array flag
  // "VT_13[]".
  std::string text = base != nullptr ? base : "VT_" + std::to_string(type & VT_TYPEMASK);
  if (type & VT_ARRAY) text += "[]";
  return text;
}

std::string ValueText(const VARIANT& value) {
  // Compares the type with its flags, so an array matches no case and reaches the test after the
  // switch.
  switch (value.vt) {
    case VT_EMPTY:
      return "(empty)";
    case VT_NULL:
      return "(null)";
    case VT_BOOL:
      return value.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_BSTR:
      return Narrow(value.bstrVal);
    case VT_R4:
      // Seven digits suit a float's precision: 0.1 prints as 0.1, where 15 digits would show its
      // rounding error.
      return Printed("%.7g", value.fltVal);
    case VT_R8:
      return Printed("%.15g", value.dblVal);
    case VT_DATE:
      return DateText(value.date);
    case VT_I1:
      // to_string has no overload for char and takes this as an int, so 65 prints as 65 and not as
      // a letter.
      return std::to_string(value.cVal);
    case VT_I2:
      return std::to_string(value.iVal);
    case VT_I4:
      return std::to_string(value.lVal);
    case VT_INT:
      return std::to_string(value.intVal);
    case VT_I8:
      return std::to_string(value.llVal);
    case VT_UI1:
      return std::to_string(value.bVal);
    case VT_UI2:
      return std::to_string(value.uiVal);
    case VT_UI4:
      return std::to_string(value.ulVal);
    case VT_UINT:
      return std::to_string(value.uintVal);
    case VT_UI8:
      return std::to_string(value.ullVal);
    case VT_CY:
      // A currency value is an integer count of ten-thousandths: 123456 prints as 12.3456.
      return Printed("%.4f", static_cast<double>(value.cyVal.int64) / 10000.0);
    case VT_ERROR:
      return ErrorCodeText(value.scode);
    default:
      break;
  }
  // An array type with a null pointer is not opened; it shows as its type alone, such as "(R8[])".
  if ((value.vt & VT_ARRAY) && value.parray != nullptr) return ArrayText(value);
  return "(" + TypeText(value.vt) + ")";
}

std::string QualityText(WORD quality) {
  static const struct {
    WORD bits;
    const char* text;
  } kStatus[] = {
      {0x00C0, "good"},
      {0x00D8, "good, local override"},
      {0x0040, "uncertain"},
      {0x0044, "uncertain, last usable"},
      {0x0050, "uncertain, sensor calibration"},
      {0x0054, "uncertain, EGU exceeded"},
      {0x0058, "uncertain, sub-normal"},
      {0x0000, "bad"},
      {0x0004, "bad, configuration error"},
      {0x0008, "bad, not connected"},
      {0x000C, "bad, device failure"},
      {0x0010, "bad, sensor failure"},
      {0x0014, "bad, last known value"},
      {0x0018, "bad, communication failure"},
      {0x001C, "bad, out of service"},
  };
  // Drops the high byte and the two limit bits, which LimitText reads. 0x00C1 is therefore looked
  // up as 0x00C0, "good".
  const WORD status = quality & 0x00FC;
  for (const auto& known : kStatus) {
    if (known.bits == status) return known.text;
  }
  // A status the table lacks is judged by its top two bits alone: 0x005C gives "uncertain", and
  // 0x0080 counts as "bad".
  return (quality & 0x00C0) == 0x00C0 ? "good" : (quality & 0x00C0) == 0x0040 ? "uncertain" : "bad";
}

std::string LimitText(WORD quality) {
  switch (quality & 0x0003) {
    case 0x0001:
      return "low";
    case 0x0002:
      return "high";
    case 0x0003:
      return "constant";
    default:
      return "none";
  }
}

// Shows all 16 bits, including the high byte that QualityText and LimitText leave out.
std::string QualityCode(WORD quality) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", quality);
  return text;
}

// No time zone is applied, so a UTC FILETIME gives UTC text. A zero time prints as 1601-01-01
// 00:00:00.000, and one that cannot be converted as "?".
std::string TimeText(const FILETIME& time) {
  SYSTEMTIME t{};
  if (!FileTimeToSystemTime(&time, &t)) return "?";
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

std::vector<Records::Column> ValueColumns() {
  // The widths hold the space that parts the columns.
  return {{"item", 33}, {"value", 17},        {"type", 6},     {"quality", 24},
          {"limit", 9}, {"quality_code", 13}, {"timestamp", 0}};
}

// The VARIANT's type decides, not the look of the text: a BSTR holding 12 stays a JSON string,
// while a BOOL gives a bare true or false.
Field ValueField(const VARIANT& value) {
  const std::string text = ValueText(value);
  switch (value.vt) {
    case VT_BOOL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
    case VT_CY:
      return Number(text);
    // A finite number prints with digits, sign, point and perhaps an e, so looking for n or i does
    // not catch one by mistake.
    case VT_R4:
    case VT_R8:
      // JSON has no NaN nor infinity: those stay texts.
      return text.find_first_of("ni") == std::string::npos ? Number(text) : Text(text);
    default:
      return Text(text);
  }
}

// Takes the value as a finished Field, so a caller can pass one that does not come from a VARIANT.
std::vector<Field> ValueFields(const std::string& item, const Field& value, const std::string& type,
                               WORD quality, const std::string& timestamp) {
  return {Name(item),
          value,
          Text(type),
          Text(QualityText(quality)),
          Text(LimitText(quality)),
          Text(QualityCode(quality)),
          Text(timestamp)};
}

std::vector<Field> ValueFields(const std::string& item, const VARIANT& value, WORD quality,
                               const std::string& timestamp) {
  // The type shown is that of the value at hand, taken from its own vt.
  return ValueFields(item, ValueField(value), TypeText(value.vt), quality, timestamp);
}

}  // namespace client
