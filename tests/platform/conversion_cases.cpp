// VariantChangeType with flags 0 on an en-US system, as one table of rows:
// source value, target type, expected result and expected value. The same
// table runs on the Linux backend and, in the Windows build, against the
// system's own oleaut32. Rows marked "unsure" state behaviour that is not
// documented and was settled by what oleaut32 returns.
#include "platform/conversion_cases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/under_wine.h"

namespace orv::test {

namespace {

// A DECIMAL's 96-bit mantissa, in two parts so that 32-bit builds (which
// have no 128-bit integer) compare and print it too.
struct Mantissa {
  // The 96-bit value is hi * 2^64 + lo. In the table, 10^20 is written as hi 5 and lo
  // 7766279631452241920, because 5 * 18446744073709551616 is 92233720368547758080 and lo supplies
  // the rest.
  ULONG hi;
  ULONGLONG lo;
  // Compares the raw integers and knows nothing of a scale, so 15 with scale 1 and 150 with scale
  // 2 differ here. SameDecimal therefore runs Normalise on both sides before it uses this.
  bool operator==(const Mantissa& other) const { return hi == other.hi && lo == other.lo; }
  // Ends the digit loop in DescribeDecimal and lets SameDecimal ignore the sign of a zero.
  bool zero() const { return hi == 0 && lo == 0; }
  // Divides by ten in place (long division over 32-bit digits); returns the remainder.
  unsigned divideByTen() {
    // The most significant digit comes first, because long division carries its remainder
    // downwards. Each 64-bit slot starts with a value below 2^32, which leaves the upper half free
    // for that carry.
    ULONGLONG digits[3] = {hi, lo >> 32, lo & 0xFFFFFFFFu};
    ULONGLONG remainder = 0;
    for (ULONGLONG& digit : digits) {
      // The remainder from the step before is at most 9, so current stays below 10 * 2^32 and its
      // tenth fits in 32 bits again. For hi 1 and lo 0, which is 2^64, the remainders are 1, 6 and
      // 6; the last 6 is the final decimal digit of 18446744073709551616.
      const ULONGLONG current = (remainder << 32) | digit;
      digit = current / 10;
      remainder = current % 10;
    }
    // The three quotient digits go back into the layout they came from. None exceeds 32 bits, so
    // the cast loses nothing and the two halves of lo can't overlap.
    hi = static_cast<ULONG>(digits[0]);
    lo = (digits[1] << 32) | digits[2];
    return static_cast<unsigned>(remainder);
  }
};

// Takes the mantissa alone. The scale and the sign stay behind in the DECIMAL, and the callers
// read them separately.
Mantissa MantissaOf(const DECIMAL& d) {
  return {d.Hi32, d.Lo64};
}

// Mantissa and scale with trailing zeros removed, so equal values compare equal.
void Normalise(Mantissa* m, int* scale) {
  // Stops at scale 0, so zeros in the whole-number part are kept: 150 with scale 2 becomes 15 with
  // scale 1, while 100 with scale 0 stays as it is. A zero mantissa divides evenly each time, so 0
  // with scale 3 ends as 0 with scale 0, the one form in which zeros can be compared.
  while (*scale > 0) {
    Mantissa quotient = *m;
    // The division is tried on a copy because divideByTen changes its object. When the last digit
    // isn't zero the loop ends with the mantissa still whole; dividing in place would have dropped
    // that digit.
    if (quotient.divideByTen() != 0) break;
    *m = quotient;
    // Mantissa and scale must shrink together: removing a zero divides the mantissa by ten, and
    // one step less of scale multiplies the value by ten, so the number stays the same.
    --*scale;
  }
}

// Compares by numeric value, not by representation, so a row that expects 15 with scale 1 also
// accepts 150 with scale 2. A row can't be used to pin the scale of a result; Describe prints the
// scale for whoever needs to see it.
bool SameDecimal(const Value& e, const DECIMAL& a) {
  // A Value keeps the upper 32 bits of the mantissa in hi and the lower 64 in u, the same split
  // that MakeVariant writes into Hi32 and Lo64.
  Mantissa em{e.hi, e.u};
  Mantissa am = MantissaOf(a);
  // Working copies, since Normalise counts the scales down and neither the expected value nor the
  // result may change.
  int es = e.scale, as = a.scale;
  Normalise(&em, &es);
  Normalise(&am, &as);
  if (!(em == am) || es != as) return false;
  // The sign counts only for a nonzero mantissa, so a zero with the negative bit set equals a
  // plain zero. For other values the sign byte is reduced to its DECIMAL_NEG bit before it is
  // compared.
  return em.zero() || e.negative == ((a.sign & DECIMAL_NEG) != 0);
}

// Counts code units up to the terminator, not bytes, so a caller that needs bytes multiplies by
// sizeof(OLECHAR). The pointer must not be null, and text after an embedded zero would not be
// counted, which is why expected strings can't contain one.
size_t Length(const OLECHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::string Narrow(const OLECHAR* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // Passes the printable ASCII range, from the space at 0x20 to the tilde at 0x7E. In that range
    // the narrowing cast to char keeps the value.
    if (s[i] >= 0x20 && s[i] < 0x7F) {
      out += static_cast<char>(s[i]);
    } else {
      std::ostringstream hex;
      hex << "\\u" << std::hex << static_cast<unsigned>(s[i]);
      out += hex.str();
    }
  }
  return out;
}

// Writes a decimal exactly, with no detour through floating point. The mantissa is passed by value
// because the division loop uses it up. For 25 with scale 2 and a negative sign, the digits are
// \"25\", padding makes them \"025\", and the point and sign give \"-0.25\".
std::string DescribeDecimal(bool negative, Mantissa m, int scale) {
  std::string digits;
  // Division yields the lowest digit first, so each new digit goes in front. The test stands at
  // the end of the loop so that a zero mantissa still produces one digit, \"0\".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + m.divideByTen()));
  } while (!m.zero());
  while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
  // The padding above leaves at least one digit more than the scale, so this position lies inside
  // the string and a digit stands before the point. With 1 and scale 28 there are 29 digits, and
  // the text starts with \"0.\". At scale 0 no point is written.
  if (scale) digits.insert(digits.end() - scale, '.');
  return (negative ? "-" : "") + digits;
}

}  // namespace

// Turns a table value into a real VARIANT that the caller owns and must release with VariantClear
// if it can hold a string or an array. The old content of out is overwritten without being
// released, so out may be uninitialised but must not own anything.
void MakeVariant(const Value& value, VARIANT* out) {
  // Clears the whole VARIANT first. Types that set no data below, such as VT_EMPTY or the invalid
  // type numbers, then carry zeros, and a narrow value such as a VT_UI1 has zeros in the bytes it
  // doesn't use.
  std::memset(out, 0, sizeof(VARIANT));
  if (value.vt & VT_ARRAY) {
    // The mask removes the VT_ARRAY flag and leaves the element type, so VT_ARRAY | VT_I4 creates
    // an array of VT_I4.
    VARTYPE element = value.vt & VT_TYPEMASK;
    // One dimension with lower bound 0, so the loop counter is both the position in value.elements
    // and the array index. An empty list gives an array of length zero and the loop doesn't run;
    // the table has such a row for VT_I4.
    SAFEARRAY* psa = SafeArrayCreateVector(element, 0, static_cast<ULONG>(value.elements.size()));
    for (LONG i = 0; i < static_cast<LONG>(value.elements.size()); ++i) {
      VARIANT cell;
      // Each element is built by this same function and its data then moved into the array. The
      // cell is not cleared afterwards: its string, if it has one, belongs to the array by then,
      // and the other element types in the table own nothing.
      MakeVariant(value.elements[i], &cell);
      void* slot = nullptr;
      // Gives the address of the element inside the array's own storage, so what is written there
      // is stored as it is, without the copy of a string that SafeArrayPutElement would make.
      SafeArrayPtrOfIndex(psa, &i, &slot);
      // The pointer itself is stored, so the array's destruction is what frees the string.
      // Clearing the cell as well would free it twice.
      if (element == VT_BSTR) {
        *static_cast<BSTR*>(slot) = cell.bstrVal;  // ownership moves into the array
      } else {
        // A DECIMAL fills the VARIANT from its first byte, while the other values start behind the
        // type and the reserved words, so the two need different source addresses. The element
        // size limits the copy: 1 byte for VT_I1, 8 for VT_R8, 16 for VT_DECIMAL. The first two
        // bytes of a copied DECIMAL are the cell's vt, which SameDecimal doesn't read.
        std::memcpy(slot, element == VT_DECIMAL ? static_cast<void*>(&cell.decVal) : &cell.llVal,
                    SafeArrayGetElemsize(psa));
      }
    }
    // The combined type is stored, flag included, and the function returns here because the switch
    // below matches plain types only.
    out->vt = value.vt;
    out->parray = psa;
    return;
  }
  // Signed types read the value from i, unsigned ones from u and floating-point ones from d, each
  // cast down to the width of the target. A type in the wrong group would read a field that its
  // row didn't set, so a new type has to be added here, in SameValue and in Describe alike.
  switch (value.vt) {
    case VT_I1:
      out->cVal = static_cast<CHAR>(value.i);
      break;
    // VT_BOOL shares the 16 bits of VT_I2, so iVal and boolVal are the same storage. The number is
    // stored as given and isn't turned into TRUE or FALSE.
    case VT_I2:
    case VT_BOOL:
      out->iVal = static_cast<SHORT>(value.i);
      break;
    // VT_INT and VT_ERROR occupy the same 32 bits as VT_I4 in the union, so one assignment through
    // lVal serves the three of them.
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      out->lVal = static_cast<LONG>(value.i);
      break;
    // A currency value is its 64-bit integer in units of 1/10000, so i already holds the scaled
    // number: 15000 for 1.5. No multiplication happens here.
    case VT_I8:
    case VT_CY:
      out->llVal = value.i;
      break;
    case VT_UI1:
      out->bVal = static_cast<BYTE>(value.u);
      break;
    case VT_UI2:
      out->uiVal = static_cast<USHORT>(value.u);
      break;
    case VT_UI4:
    case VT_UINT:
      out->ulVal = static_cast<ULONG>(value.u);
      break;
    case VT_UI8:
      out->ullVal = value.u;
      break;
    // The value travels as a double. A float widened to double and cast back is the same float, so
    // rows such as 0.1f arrive bit for bit.
    case VT_R4:
      out->fltVal = static_cast<float>(value.d);
      break;
    case VT_R8:
    case VT_DATE:
      out->dblVal = value.d;
      break;
    // Allocates a string of its own for the VARIANT, so VariantClear, or a conversion in place,
    // can free it without touching the row's literal.
    case VT_BSTR:
      out->bstrVal = SysAllocStringLen(value.s, static_cast<UINT>(Length(value.s)));
      break;
    case VT_DECIMAL:
      // The fields are set one by one, and the mantissa is split into Hi32 and Lo64. The scale is
      // stored as the row gives it, with trailing zeros kept, so 150 with scale 2 reaches the
      // conversion in that form.
      out->decVal.scale = value.scale;
      out->decVal.sign = value.negative ? DECIMAL_NEG : 0;
      out->decVal.Hi32 = value.hi;
      out->decVal.Lo64 = value.u;
      break;
    default:
      break;
  }
  // Reached by the default case too, so an invalid type number still gets into the VARIANT and the
  // conversion can be seen to reject it. For a DECIMAL the vt lies over its reserved first word,
  // so this doesn't disturb scale, sign or mantissa.
  out->vt = value.vt;
}

// Checks a VARIANT against a table value: first the type, then the data as that type defines it.
// The tests use it for results and also to show that a source kept its value. Where one value has
// several representations it compares values, as with decimals; SameVariant is the stricter
// comparison.
bool SameValue(const Value& e, const VARIANT& a) {
  if (a.vt != e.vt) return false;
  if (e.vt & VT_ARRAY) {
    VARTYPE element = VT_EMPTY;
    // The type recorded in the array itself is checked too, not just the vt of the VARIANT. An
    // array of VT_I2 inside a VARIANT marked VT_ARRAY | VT_I4 has to fail here, before its
    // elements are read with the wrong size.
    if (FAILED(SafeArrayGetVartype(a.parray, &element)) || element != (e.vt & VT_TYPEMASK)) return false;
    // The dimension is checked first, so the single bound read next describes the whole array. A
    // different count ends the comparison, and the loop below can then use the expected size for
    // both sides.
    if (SafeArrayGetDim(a.parray) != 1 || a.parray->rgsabound[0].cElements != e.elements.size()) return false;
    for (LONG i = 0; i < static_cast<LONG>(e.elements.size()); ++i) {
      VARIANT cell;
      // Elements narrower than eight bytes fill just part of the cell, and the zeros keep the
      // remaining bytes defined.
      std::memset(&cell, 0, sizeof cell);
      void* slot = nullptr;
      // Indices run from 0, so this also catches a shifted lower bound. With two elements starting
      // at 1, index 0 is outside the array, the call fails and the values count as different.
      if (FAILED(SafeArrayPtrOfIndex(a.parray, &i, &slot))) return false;
      // The same split as in MakeVariant, in the other direction: a DECIMAL lands at the start of
      // the VARIANT, other elements land in the data part, with as many bytes as the array's
      // element size says.
      if (element == VT_DECIMAL)
        std::memcpy(&cell.decVal, slot, sizeof(DECIMAL));
      else
        std::memcpy(&cell.llVal, slot, SafeArrayGetElemsize(a.parray));
      // Must follow the copy. A DECIMAL overwrites the first two bytes of the cell, where vt lies,
      // so a type set earlier would be replaced by whatever the element has in its reserved word,
      // and the comparison below would fail on the type.
      cell.vt = element;
      // The cell only borrows what the array owns. A BSTR in it is the array's own pointer, so the
      // cell must not be cleared, or the string would be freed while the array still refers to it.
      if (!SameValue(e.elements[i], cell)) return false;
    }
    return true;
  }
  // Mirrors the switch in MakeVariant: the same field of the expected value, cast to the same
  // width. A value that MakeVariant had to cut down is cut down the same way here, so a source
  // compares equal to the VARIANT made from it.
  switch (e.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_I1:
      return a.cVal == static_cast<CHAR>(e.i);
    case VT_I2:
    // Compares the stored 16 bits and not their truth value. A conversion that wrote 1 for TRUE
    // would not match a row whose expected value is -1.
    case VT_BOOL:
      return a.iVal == static_cast<SHORT>(e.i);
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      return a.lVal == static_cast<LONG>(e.i);
    case VT_I8:
    case VT_CY:
      return a.llVal == e.i;
    case VT_UI1:
      return a.bVal == static_cast<BYTE>(e.u);
    case VT_UI2:
      return a.uiVal == static_cast<USHORT>(e.u);
    case VT_UI4:
    case VT_UINT:
      return a.ulVal == static_cast<ULONG>(e.u);
    case VT_UI8:
      return a.ullVal == e.u;
    // The comparison is exact, with no tolerance, after the expected double is narrowed to float.
    // Positive and negative zero count as equal. NaN needs its own test because it doesn't equal
    // itself.
    case VT_R4:
      return a.fltVal == static_cast<float>(e.d) || (std::isnan(a.fltVal) && std::isnan(e.d));
    case VT_R8:
    // Again exact, so a date row fails if the last bit differs. The NaN test is used by the row
    // with a NaN date: its conversion is expected to fail, and the source must still compare equal
    // to itself afterwards.
    case VT_DATE:
      return a.dblVal == e.d || (std::isnan(a.dblVal) && std::isnan(e.d));
    case VT_BSTR:
      // A null BSTR is not accepted as the empty string. The length is taken from the BSTR's
      // prefix, so a result with extra characters behind a zero fails, and comparing the lengths
      // first keeps memcmp inside both strings.
      return a.bstrVal && SysStringLen(a.bstrVal) == Length(e.s) &&
             std::memcmp(a.bstrVal, e.s, Length(e.s) * sizeof(OLECHAR)) == 0;
    case VT_DECIMAL:
      return SameDecimal(e, a.decVal);
    default:
      return true;  // types without a value (and invalid ones) compare by type alone
  }
}

// Compares two VARIANTs by their stored form. The first test uses it to show that the destination
// of a failed conversion is exactly what it was, where equality by value would be too weak.
bool SameVariant(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  // The pointers may differ, so the strings are compared by length and content. The length is in
  // bytes, which also covers a BSTR with an odd number of them.
  if (a.vt == VT_BSTR)
    return SysStringByteLen(a.bstrVal) == SysStringByteLen(b.bstrVal) &&
           std::memcmp(a.bstrVal, b.bstrVal, SysStringByteLen(a.bstrVal)) == 0;
  // A DECIMAL takes up the whole VARIANT, including the part ahead of llVal where the scale and
  // sign lie, so llVal alone would miss them. Unlike SameDecimal, this tells 1.5 from 1.50.
  if (a.vt == VT_DECIMAL) return std::memcmp(&a, &b, sizeof(DECIMAL)) == 0;
  // Compares all eight data bytes whatever the type. Narrow types therefore need equal unused
  // bytes as well, which holds for a sentinel copied from the VARIANT it is compared with.
  // Floating-point values compare as bits and arrays by pointer.
  return a.llVal == b.llVal;
}

// Builds the text used in failure messages and in the names of table rows: the type in hex, then
// the value in a form exact enough to show why two values differ.
std::string Describe(const VARIANT& v) {
  std::ostringstream out;
  // The stream keeps its number base, so it is set back to decimal here; otherwise the integers
  // below would come out in hex.
  out << "vt 0x" << std::hex << v.vt << std::dec << " ";
  // For an array the text gives just the length of its first dimension, so two arrays that differ
  // in an element produce the same description. A null array pointer is reported as length 0.
  if (v.vt & VT_ARRAY) {
    out << "array of " << (v.parray ? v.parray->rgsabound[0].cElements : 0);
    return out.str();
  }
  switch (v.vt) {
    // Without the cast the stream would write the byte as a character, and -128 or 0 would be
    // unreadable.
    case VT_I1:
      out << static_cast<int>(v.cVal);
      break;
    case VT_I2:
    case VT_BOOL:
      out << v.iVal;
      break;
    case VT_I4:
    case VT_INT:
      out << v.lVal;
      break;
    // Error codes are printed in hex to match how the table writes them, such as 0x80020004. The
    // unsigned cast shows the bit pattern without a minus sign.
    case VT_ERROR:
      out << "0x" << std::hex << static_cast<ULONG>(v.scode);
      break;
    case VT_I8:
      out << v.llVal;
      break;
    // Shows the raw integer with its unit, so 1.5 appears as 15000/10000. Dividing could hide a
    // difference in the last unit of a large amount.
    case VT_CY:
      out << v.cyVal.int64 << "/10000";
      break;
    case VT_UI1:
      out << static_cast<unsigned>(v.bVal);
      break;
    case VT_UI2:
      out << v.uiVal;
      break;
    case VT_UI4:
    case VT_UINT:
      out << v.ulVal;
      break;
    case VT_UI8:
      out << v.ullVal;
      break;
    // Nine significant digits are enough to tell any two floats apart. The float nearest to 0.1 is
    // shown as 0.100000001, where the stream's default of six digits would print 0.1.
    case VT_R4:
      out.precision(9);
      out << v.fltVal;
      break;
    // Seventeen digits do the same for a double: the sum of 0.1 and 0.2 appears as
    // 0.30000000000000004, so a mismatch in the last bit is visible in the message. A date is
    // shown as its day count and not as a calendar date.
    case VT_R8:
    case VT_DATE:
      out.precision(17);
      out << v.dblVal;
      break;
    // The quotes make leading and trailing blanks visible, and a null pointer is told apart from
    // an empty string, a difference that SameValue treats as a mismatch.
    case VT_BSTR:
      out << '"' << (v.bstrVal ? Narrow(v.bstrVal, SysStringLen(v.bstrVal)) : "(null)") << '"';
      break;
    // The scale is printed next to the number because it is part of the representation: 150 with
    // scale 2 reads as 1.50 (scale 2).
    case VT_DECIMAL:
      out << DescribeDecimal(v.decVal.sign & DECIMAL_NEG, MantissaOf(v.decVal), v.decVal.scale) << " (scale "
          << static_cast<int>(v.decVal.scale) << ")";
      break;
    default:
      break;
  }
  return out.str();
}

// Describes a table value through the same path as a result, so expected and actual text in a
// message have the same format and can be compared by eye.
std::string Describe(const Value& value) {
  VARIANT v;
  MakeVariant(value, &v);
  // The text is a copy of its own, so it must be taken before VariantClear releases the string or
  // array it was read from.
  std::string text = Describe(v);
  VariantClear(&v);
  return text;
}

namespace {

// One row of the table. Rows are written as positional brace lists, so the order of the fields
// matters, and a new field belongs at the end with a default, or the existing rows would have to
// change.
struct ConversionCase {
  Value source;
  // The type as it is passed to VariantChangeType, so it may carry flags such as VT_ARRAY or
  // VT_BYREF, or be a number that names no type.
  VARTYPE target;
  // The exact code that is expected. The tests compare it for equality, so another success code in
  // place of S_OK is a failure, and so is an overflow reported where the row names a type
  // mismatch.
  HRESULT result;
  Value expected;  // ignored when the conversion fails: the destination must be unchanged
  // Why the row is skipped under Wine, where Wine's oleaut32 differs from
  // Windows or from a deliberate choice of the Linux backend.
  const char* wineDiffers = nullptr;
};

// GoogleTest finds this operator through the type's namespace and uses it to print a row's
// parameter. A conversion of the VT_I4 value 5 to VT_BSTR is shown as \"vt 0x3 5 -> vt 0x8\" and
// not as a dump of bytes.
std::ostream& operator<<(std::ostream& out, const ConversionCase& c) {
  return out << Describe(c.source) << " -> vt 0x" << std::hex << c.target << std::dec;
}

// The rows use this where a pair of types has no conversion, such as VT_NULL to VT_I4, and where
// text can't be read as the target, such as \"12abc\" as a number.
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
// The rows use this where the value was understood but the target can't hold it. Rounding comes
// before the range check: 127.5 becomes 128 and overflows VT_I1, while -128.5 becomes -128 and
// fits.
constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
// The rows use this where a type number itself is not acceptable, as source or as target. For a
// source of type 0x0FFF it applies even with VT_EMPTY as the target, which most other sources
// convert to.
constexpr HRESULT kBadType = DISP_E_BADVARTYPE;
// Fills the expected column of rows whose conversion fails; neither test reads it there. Cases()
// copies it into the rows, so it has to be initialised before the table is built, and its place
// above the suite's instantiation in this file ensures that.
const Value kNone = Empty();
// Used as the last field of a row, such a text becomes the skip message under Wine; elsewhere the
// row still runs. This one belongs to the rows with 65536, whose low 16 bits are all zero: a
// truncating conversion reports success with 0 where the row expects an overflow.
constexpr const char* kWineUI2FromI8 = "Wine truncates 64-bit integers above 65535 into VT_UI2 and succeeds";
// Belongs to the row that converts a NaN date to text and expects E_INVALIDARG.
constexpr const char* kWineNanDate = "Wine writes a NaN date as midnight of day 0";
// Belongs to the row with mantissa 9223372036854775808 and a negative sign. The row after it, one
// further from zero, expects an overflow and is not skipped.
constexpr const char* kWineI8FromDecimalMin = "Wine refuses -2^63 from a DECIMAL although VT_I8 holds it";

// This number can't be written as a literal: 9223372036854775808 alone is already too large for a
// signed 64-bit integer before the minus is applied. The rows write the smallest 32-bit value as
// -2147483647 - 1 for the same kind of reason.
constexpr LONGLONG kI8Min = std::numeric_limits<LONGLONG>::min();
constexpr LONGLONG kI8Max = std::numeric_limits<LONGLONG>::max();
// All 64 bits set, so it is also the bit pattern of -1, which the rows between VT_I8 and VT_UI8
// rely on. As the low part of a decimal, together with 0xFFFFFFFF above it, it makes the largest
// mantissa, 79228162514264337593543950335.
constexpr ULONGLONG kUI8Max = std::numeric_limits<ULONGLONG>::max();

// Many rows come in pairs on either side of a limit. For currency to VT_I1, 1265000 is 126.5,
// which rounds to the even 126 and fits, while 1275000 is 127.5, which rounds to 128 and
// overflows. For text the row \"2.50000000000000001\" expects 3, because its digits lie above the
// half; read as a double it would be exactly 2.5 and give 2. When a row is changed, its neighbour
// across the limit usually needs a look too.
const std::vector<ConversionCase>& Cases() {
  // Built once, on the first call, and kept until the program ends. In the date rows the whole
  // part counts days and the fraction is the time of day, also for negative values: -1.25 is day
  // -1, 29 December 1899, at 6:00 AM, a quarter of a day after midnight and not before it. That is
  // why -0.25 and 0.25 both give \"6:00:00 AM\". In currency rows the same day counts appear times
  // 10000, so 365265000 is 36526.5, noon on 1 January 2000.
  static const std::vector<ConversionCase> cases = {
      // clang-format off
      // --- VT_EMPTY converts to zero, the empty string and FALSE -------------
      {Empty(), VT_EMPTY, S_OK, Empty()},
      {Empty(), VT_NULL, S_OK, Null()},
      {Empty(), VT_I1, S_OK, I1(0)},
      {Empty(), VT_UI1, S_OK, UI1(0)},
      {Empty(), VT_I2, S_OK, I2(0)},
      {Empty(), VT_UI2, S_OK, UI2(0)},
      {Empty(), VT_I4, S_OK, I4(0)},
      {Empty(), VT_UI4, S_OK, UI4(0)},
      {Empty(), VT_I8, S_OK, I8(0)},
      {Empty(), VT_UI8, S_OK, UI8(0)},
      {Empty(), VT_INT, S_OK, Int(0)},
      {Empty(), VT_UINT, S_OK, UInt(0)},
      {Empty(), VT_R4, S_OK, R4(0)},
      {Empty(), VT_R8, S_OK, R8(0)},
      {Empty(), VT_CY, S_OK, Cy(0)},
      {Empty(), VT_DATE, S_OK, Date(0)},
      {Empty(), VT_BSTR, S_OK, Str(OLESTR(""))},
      {Empty(), VT_BOOL, S_OK, Bool(false)},
      {Empty(), VT_DECIMAL, S_OK, Dec(0, 0)},
      {Empty(), VT_ERROR, kMismatch, kNone},

      // --- VT_NULL converts only to itself ------------------------------------
      {Null(), VT_NULL, S_OK, Null()},
      {Null(), VT_EMPTY, kMismatch, kNone},  // unsure
      {Null(), VT_I2, kMismatch, kNone},
      {Null(), VT_I4, kMismatch, kNone},
      {Null(), VT_UI8, kMismatch, kNone},
      {Null(), VT_R8, kMismatch, kNone},
      {Null(), VT_CY, kMismatch, kNone},
      {Null(), VT_DATE, kMismatch, kNone},
      {Null(), VT_BSTR, kMismatch, kNone},
      {Null(), VT_BOOL, kMismatch, kNone},
      {Null(), VT_DECIMAL, kMismatch, kNone},
      {Null(), VT_ERROR, kMismatch, kNone},

      // --- Types that are not automation types, and targets with no conversion
      {I4(1), 15, kBadType, kNone},
      {I4(1), 0x0FFF, kBadType, kNone},
      {I4(1), VT_VOID, kBadType, kNone},
      {I4(1), VT_BYREF, kBadType, kNone},
      {I4(1), VT_VECTOR | VT_I4, kBadType, kNone},
      {I4(1), VT_BYREF | VT_I4, kMismatch, kNone},  // unsure
      {I4(1), VT_VARIANT, kMismatch, kNone},
      {I4(1), VT_UNKNOWN, kMismatch, kNone},
      {I4(1), VT_DISPATCH, kMismatch, kNone},
      {I4(1), VT_RECORD, kMismatch, kNone},
      {Typed(15), VT_I4, kBadType, kNone},
      {Typed(15), VT_BSTR, kBadType, kNone},
      {Typed(VT_VOID), VT_I4, kBadType, kNone},
      {Typed(VT_BYREF), VT_I4, kBadType, kNone},
      {Typed(0x0FFF), VT_EMPTY, kBadType, kNone},
      {I4(5), VT_EMPTY, S_OK, Empty()},
      {I4(5), VT_NULL, S_OK, Null()},
      {Str(OLESTR("x")), VT_EMPTY, S_OK, Empty()},
      {Bool(true), VT_EMPTY, S_OK, Empty()},
      {Date(1.5), VT_NULL, S_OK, Null()},
      {Error(5), VT_EMPTY, kMismatch, kNone},  // unsure
      {Error(5), VT_NULL, kMismatch, kNone},   // unsure

      // --- VT_ERROR converts only to itself -----------------------------------
      {Error(5), VT_ERROR, S_OK, Error(5)},
      {Error(static_cast<SCODE>(0x80020004)), VT_ERROR, S_OK, Error(static_cast<SCODE>(0x80020004))},
      {Error(5), VT_I4, kMismatch, kNone},
      {Error(5), VT_I2, kMismatch, kNone},
      {Error(5), VT_R8, kMismatch, kNone},
      {Error(5), VT_BSTR, kMismatch, kNone},
      {Error(5), VT_BOOL, kMismatch, kNone},
      {Error(5), VT_DECIMAL, kMismatch, kNone},
      {I4(5), VT_ERROR, kMismatch, kNone},
      {Str(OLESTR("5")), VT_ERROR, kMismatch, kNone},
      {Bool(true), VT_ERROR, kMismatch, kNone},

      // --- Integers to integers: in range or DISP_E_OVERFLOW --------------------
      {I1(-128), VT_I2, S_OK, I2(-128)},
      // Signed and unsigned integers of the same size exchange their bits.  unsure
      {I1(-128), VT_UI1, S_OK, UI1(128)},
      {I1(-1), VT_UI2, kOverflow, kNone},
      {I1(-1), VT_UI4, kOverflow, kNone},
      {I1(-1), VT_UI8, kOverflow, kNone},
      {I1(-1), VT_UINT, kOverflow, kNone},
      {I1(127), VT_UI1, S_OK, UI1(127)},
      {I1(-5), VT_I8, S_OK, I8(-5)},
      {UI1(255), VT_I1, S_OK, I1(-1)},  // unsure: same size
      {UI1(127), VT_I1, S_OK, I1(127)},
      {UI1(255), VT_I2, S_OK, I2(255)},
      {UI1(255), VT_UI4, S_OK, UI4(255)},
      {I2(-32768), VT_I4, S_OK, I4(-32768)},
      {I2(128), VT_I1, kOverflow, kNone},
      {I2(-129), VT_I1, kOverflow, kNone},
      {I2(-1), VT_I1, S_OK, I1(-1)},
      {I2(255), VT_UI1, S_OK, UI1(255)},
      {I2(256), VT_UI1, kOverflow, kNone},
      {I2(-1), VT_UI2, S_OK, UI2(65535)},  // unsure: same size
      {UI2(65535), VT_I2, S_OK, I2(-1)},   // unsure: same size
      {UI2(32767), VT_I2, S_OK, I2(32767)},
      {UI2(256), VT_UI1, kOverflow, kNone},
      {UI2(65535), VT_I4, S_OK, I4(65535)},
      {I4(32767), VT_I2, S_OK, I2(32767)},
      {I4(32768), VT_I2, kOverflow, kNone},
      {I4(-32768), VT_I2, S_OK, I2(-32768)},
      {I4(-32769), VT_I2, kOverflow, kNone},
      {I4(65535), VT_UI2, S_OK, UI2(65535)},
      {I4(65536), VT_UI2, kOverflow, kNone},
      {I4(-1), VT_UI4, S_OK, UI4(4294967295u)},  // unsure: same size
      {I4(-1), VT_I8, S_OK, I8(-1)},
      {I4(-1), VT_UI8, kOverflow, kNone},
      {I4(-1), VT_INT, S_OK, Int(-1)},
      {I4(-1), VT_UINT, S_OK, UInt(4294967295u)},  // unsure: same size
      {I2(-1), VT_UI4, kOverflow, kNone},
      {I4(2147483647), VT_UI4, S_OK, UI4(2147483647)},
      {UI4(4294967295u), VT_I4, S_OK, I4(-1)},                  // unsure: same size
      {UI4(2147483648u), VT_INT, S_OK, Int(-2147483647 - 1)},  // unsure: same size
      {UI4(4294967295u), VT_I2, kOverflow, kNone},
      {UI4(4294967295u), VT_I8, S_OK, I8(4294967295LL)},
      {UI4(4294967295u), VT_UINT, S_OK, UInt(4294967295u)},
      {UI4(4294967295u), VT_UI8, S_OK, UI8(4294967295u)},
      {I8(2147483648LL), VT_I4, kOverflow, kNone},
      {I8(-2147483648LL), VT_I4, S_OK, I4(-2147483647 - 1)},
      {I8(-2147483649LL), VT_I4, kOverflow, kNone},
      {I8(4294967296LL), VT_UI4, kOverflow, kNone},
      {I8(-1), VT_UI8, S_OK, UI8(kUI8Max)},  // unsure: same size
      {I8(kI8Max), VT_UI8, S_OK, UI8(static_cast<ULONGLONG>(kI8Max))},
      {UI8(kUI8Max), VT_I8, S_OK, I8(-1)},  // unsure: same size
      {UI8(kUI8Max), VT_I4, kOverflow, kNone},
      {UI8(static_cast<ULONGLONG>(kI8Max)), VT_I8, S_OK, I8(kI8Max)},
      {UI8(kUI8Max), VT_UI4, kOverflow, kNone},
      {UI8(255), VT_UI1, S_OK, UI1(255)},
      {Int(-5), VT_I2, S_OK, I2(-5)},
      {Int(-5), VT_UINT, S_OK, UInt(4294967291u)},         // unsure: same size
      {UInt(4000000000u), VT_I4, S_OK, I4(-294967296)},    // unsure: same size
      {UInt(4000000000u), VT_I2, kOverflow, kNone},
      {Int(-5), VT_UI8, kOverflow, kNone},
      {UInt(4000000000u), VT_UI4, S_OK, UI4(4000000000u)},
      {UInt(7), VT_INT, S_OK, Int(7)},

      // --- Integers to floating point, currency, decimal and date --------------
      {I1(-128), VT_R8, S_OK, R8(-128)},
      {UI1(255), VT_R4, S_OK, R4(255)},
      {I2(-300), VT_R4, S_OK, R4(-300)},
      {I4(123), VT_R8, S_OK, R8(123)},
      {I4(2147483647), VT_R8, S_OK, R8(2147483647.0)},
      {I4(16777217), VT_R4, S_OK, R4(16777216.0f)},
      {UI4(4294967295u), VT_R8, S_OK, R8(4294967295.0)},
      {I8(kI8Max), VT_R8, S_OK, R8(9223372036854775807.0)},
      {I8(kI8Min), VT_R8, S_OK, R8(-9223372036854775808.0)},
      {UI8(kUI8Max), VT_R8, S_OK, R8(18446744073709551615.0)},
      {UI8(kUI8Max), VT_R4, S_OK, R4(18446744073709551615.0f)},
      {I8(-657434), VT_DATE, S_OK, Date(-657434)},
      {I1(-1), VT_CY, S_OK, Cy(-10000)},
      {I4(123), VT_CY, S_OK, Cy(1230000)},
      {I4(2147483647), VT_CY, S_OK, Cy(21474836470000LL)},
      {I8(922337203685476LL), VT_CY, S_OK, Cy(9223372036854760000LL)},
      {I8(922337203685478LL), VT_CY, kOverflow, kNone},
      {I8(-922337203685478LL), VT_CY, kOverflow, kNone},
      {UI8(kUI8Max), VT_CY, kOverflow, kNone},
      {I2(-7), VT_DECIMAL, S_OK, Dec(-7, 0)},
      {I4(123), VT_DECIMAL, S_OK, Dec(123, 0)},
      {I8(kI8Min), VT_DECIMAL, S_OK, DecWide(true, 0, 9223372036854775808ull, 0)},
      {UI8(kUI8Max), VT_DECIMAL, S_OK, DecWide(false, 0, kUI8Max, 0)},
      {I4(36526), VT_DATE, S_OK, Date(36526)},
      {I2(-1), VT_DATE, S_OK, Date(-1)},
      {I4(2958465), VT_DATE, S_OK, Date(2958465)},
      {I4(2958466), VT_DATE, kOverflow, kNone},  // unsure: the first day past 9999
      {I4(-657434), VT_DATE, S_OK, Date(-657434)},
      {I4(-657435), VT_DATE, kOverflow, kNone},  // unsure: the day before 1 January 100
      {I8(1LL << 40), VT_DATE, kOverflow, kNone},
      {UI1(0), VT_DATE, S_OK, Date(0)},

      // --- Integers to VT_BOOL and VT_BSTR -------------------------------------
      {I1(0), VT_BOOL, S_OK, Bool(false)},
      {I1(-1), VT_BOOL, S_OK, Bool(true)},
      {UI1(1), VT_BOOL, S_OK, Bool(true)},
      {I2(2), VT_BOOL, S_OK, Bool(true)},
      {I4(5), VT_BOOL, S_OK, Bool(true)},
      {I4(0), VT_BOOL, S_OK, Bool(false)},
      {UI8(kUI8Max), VT_BOOL, S_OK, Bool(true)},
      {I8(1LL << 40), VT_BOOL, S_OK, Bool(true)},
      {I1(-128), VT_BSTR, S_OK, Str(OLESTR("-128"))},
      {UI1(255), VT_BSTR, S_OK, Str(OLESTR("255"))},
      {I2(-32768), VT_BSTR, S_OK, Str(OLESTR("-32768"))},
      {UI2(65535), VT_BSTR, S_OK, Str(OLESTR("65535"))},
      {I4(0), VT_BSTR, S_OK, Str(OLESTR("0"))},
      {I4(12345), VT_BSTR, S_OK, Str(OLESTR("12345"))},
      {I4(-2147483647 - 1), VT_BSTR, S_OK, Str(OLESTR("-2147483648"))},
      {UI4(4294967295u), VT_BSTR, S_OK, Str(OLESTR("4294967295"))},
      {I8(kI8Min), VT_BSTR, S_OK, Str(OLESTR("-9223372036854775808"))},
      {I8(kI8Max), VT_BSTR, S_OK, Str(OLESTR("9223372036854775807"))},
      {UI8(kUI8Max), VT_BSTR, S_OK, Str(OLESTR("18446744073709551615"))},
      {Int(-5), VT_BSTR, S_OK, Str(OLESTR("-5"))},
      {UInt(4000000000u), VT_BSTR, S_OK, Str(OLESTR("4000000000"))},

      // --- VT_BOOL: TRUE is -1, so unsigned targets receive its bit pattern ----
      {Bool(true), VT_I1, S_OK, I1(-1)},
      {Bool(true), VT_UI1, S_OK, UI1(255)},     // unsure
      {Bool(true), VT_I2, S_OK, I2(-1)},
      {Bool(true), VT_UI2, S_OK, UI2(65535)},   // unsure
      {Bool(true), VT_I4, S_OK, I4(-1)},
      {Bool(true), VT_UI4, S_OK, UI4(4294967295u)},  // unsure
      {Bool(true), VT_I8, S_OK, I8(-1)},
      {Bool(true), VT_UI8, S_OK, UI8(kUI8Max)},  // unsure
      {Bool(true), VT_INT, S_OK, Int(-1)},
      {Bool(true), VT_UINT, S_OK, UInt(4294967295u)},  // unsure
      {Bool(true), VT_R4, S_OK, R4(-1)},
      {Bool(true), VT_R8, S_OK, R8(-1)},
      {Bool(true), VT_CY, S_OK, Cy(-10000)},
      {Bool(true), VT_DATE, S_OK, Date(-1)},
      {Bool(true), VT_BOOL, S_OK, Bool(true)},
      {Bool(true), VT_BSTR, S_OK, Str(OLESTR("-1"))},   // "True" only with VARIANT_ALPHABOOL
      {Bool(false), VT_BSTR, S_OK, Str(OLESTR("0"))},
      {Bool(false), VT_UI1, S_OK, UI1(0)},
      {Bool(false), VT_R8, S_OK, R8(0)},
      {Bool(false), VT_DECIMAL, S_OK, Dec(0, 0)},

      // --- VT_R8 to integers: round half to even, then range ------------------
      {R8(0.5), VT_I4, S_OK, I4(0)},
      {R8(1.5), VT_I4, S_OK, I4(2)},
      {R8(2.5), VT_I4, S_OK, I4(2)},
      {R8(3.5), VT_I4, S_OK, I4(4)},
      {R8(-0.5), VT_I4, S_OK, I4(0)},
      {R8(-1.5), VT_I4, S_OK, I4(-2)},
      {R8(-2.5), VT_I4, S_OK, I4(-2)},
      {R8(2.4999), VT_I4, S_OK, I4(2)},
      {R8(2.5000001), VT_I4, S_OK, I4(3)},
      {R8(-2.6), VT_I2, S_OK, I2(-3)},
      {R8(127.4), VT_I1, S_OK, I1(127)},
      {R8(127.5), VT_I1, kOverflow, kNone},
      {R8(-128.5), VT_I1, S_OK, I1(-128)},
      {R8(-128.6), VT_I1, kOverflow, kNone},
      {R8(255.4), VT_UI1, S_OK, UI1(255)},
      {R8(255.5), VT_UI1, kOverflow, kNone},
      {R8(-0.4), VT_UI1, S_OK, UI1(0)},
      {R8(-0.5), VT_UI1, S_OK, UI1(0)},  // unsure: rounds to zero first
      {R8(-0.6), VT_UI1, kOverflow, kNone},
      {R8(32767.5), VT_I2, kOverflow, kNone},
      {R8(-32768.5), VT_I2, S_OK, I2(-32768)},
      {R8(65535.4), VT_UI2, S_OK, UI2(65535)},
      {R8(65535.5), VT_UI2, kOverflow, kNone},
      {R8(2147483647.4), VT_I4, S_OK, I4(2147483647)},
      {R8(2147483647.5), VT_I4, kOverflow, kNone},
      {R8(-2147483648.5), VT_I4, S_OK, I4(-2147483647 - 1)},
      {R8(-2147483649.0), VT_I4, kOverflow, kNone},
      {R8(4294967295.4), VT_UI4, S_OK, UI4(4294967295u)},
      {R8(4294967295.5), VT_UI4, kOverflow, kNone},
      {R8(-1.0), VT_UI4, kOverflow, kNone},
      {R8(1e300), VT_I4, kOverflow, kNone},
      {R8(-1e300), VT_I2, kOverflow, kNone},
      {R8(1e18), VT_I8, S_OK, I8(1000000000000000000LL)},
      {R8(-1.5e18), VT_I8, S_OK, I8(-1500000000000000000LL)},
      {R8(9223372036854775808.0), VT_I8, kOverflow, kNone},
      {R8(-1e19), VT_I8, kOverflow, kNone},
      {R8(2.5), VT_I8, S_OK, I8(2)},
      {R8(1e19), VT_UI8, S_OK, UI8(10000000000000000000ull)},
      {R8(18446744073709551616.0), VT_UI8, kOverflow, kNone},
      {R8(-1.0), VT_UI8, kOverflow, kNone},
      {R8(3.5), VT_INT, S_OK, Int(4)},
      {R8(4.5), VT_UINT, S_OK, UInt(4)},

      // --- VT_R8 to the other non-integer types --------------------------------
      {R8(1.5), VT_R4, S_OK, R4(1.5f)},
      {R8(0.1), VT_R4, S_OK, R4(0.1f)},
      {R8(-2.75), VT_R4, S_OK, R4(-2.75f)},
      {R8(1e39), VT_R4, kOverflow, kNone},
      {R8(-1e39), VT_R4, kOverflow, kNone},
      {R8(std::numeric_limits<double>::infinity()), VT_R4, kOverflow, kNone},
      {R8(-std::numeric_limits<double>::infinity()), VT_R4, kOverflow, kNone},
      {R8(1.5), VT_CY, S_OK, Cy(15000)},
      {R8(-1.5), VT_CY, S_OK, Cy(-15000)},
      {R8(1.23456), VT_CY, S_OK, Cy(12346)},
      {R8(-1.23454), VT_CY, S_OK, Cy(-12345)},
      {R8(922337203685477.0), VT_CY, S_OK, Cy(9223372036854770000LL)},
      {R8(1e15), VT_CY, kOverflow, kNone},
      {R8(-1e15), VT_CY, kOverflow, kNone},
      {R8(0.1), VT_DECIMAL, S_OK, Dec(1, 1)},  // 15 significant digits, not the binary value
      {R8(1.5), VT_DECIMAL, S_OK, Dec(15, 1)},
      {R8(-2.5), VT_DECIMAL, S_OK, Dec(-25, 1)},
      {R8(3.14159), VT_DECIMAL, S_OK, Dec(314159, 5)},
      {R8(1e-5), VT_DECIMAL, S_OK, Dec(1, 5)},
      {R8(1e20), VT_DECIMAL, S_OK, DecWide(false, 5, 7766279631452241920ull, 0)},
      {R8(1e29), VT_DECIMAL, kOverflow, kNone},
      {R8(0), VT_DECIMAL, S_OK, Dec(0, 0)},
      {R8(36526.5), VT_DATE, S_OK, Date(36526.5)},
      {R8(-657434.0), VT_DATE, S_OK, Date(-657434.0)},
      {R8(2958465.5), VT_DATE, S_OK, Date(2958465.5)},
      {R8(3e6), VT_DATE, kOverflow, kNone},
      {R8(-7e5), VT_DATE, kOverflow, kNone},
      {R8(0.4), VT_BOOL, S_OK, Bool(true)},
      {R8(-1e-300), VT_BOOL, S_OK, Bool(true)},
      {R8(0.0), VT_BOOL, S_OK, Bool(false)},
      {R8(-0.0), VT_BOOL, S_OK, Bool(false)},
      {R8(2.5), VT_R8, S_OK, R8(2.5)},

      // --- VT_R8 to VT_BSTR: up to 15 significant digits, E notation outside ----
      {R8(0), VT_BSTR, S_OK, Str(OLESTR("0"))},
      {R8(-0.0), VT_BSTR, S_OK, Str(OLESTR("0"))},  // unsure
      {R8(1.5), VT_BSTR, S_OK, Str(OLESTR("1.5"))},
      {R8(-1.5), VT_BSTR, S_OK, Str(OLESTR("-1.5"))},
      {R8(100), VT_BSTR, S_OK, Str(OLESTR("100"))},
      {R8(0.1), VT_BSTR, S_OK, Str(OLESTR("0.1"))},
      {R8(0.1 + 0.2), VT_BSTR, S_OK, Str(OLESTR("0.3"))},
      {R8(12345.678), VT_BSTR, S_OK, Str(OLESTR("12345.678"))},
      {R8(1.0 / 3.0), VT_BSTR, S_OK, Str(OLESTR("0.333333333333333"))},
      {R8(2.0 / 3.0), VT_BSTR, S_OK, Str(OLESTR("0.666666666666667"))},
      {R8(0.0001), VT_BSTR, S_OK, Str(OLESTR("0.0001"))},
      {R8(0.00001), VT_BSTR, S_OK, Str(OLESTR("1E-05"))},
      {R8(-1.5e-10), VT_BSTR, S_OK, Str(OLESTR("-1.5E-10"))},
      {R8(999999999999999.0), VT_BSTR, S_OK, Str(OLESTR("999999999999999"))},
      {R8(1e15), VT_BSTR, S_OK, Str(OLESTR("1E+15"))},
      {R8(1e20), VT_BSTR, S_OK, Str(OLESTR("1E+20"))},
      {R8(123456789012345678.0), VT_BSTR, S_OK, Str(OLESTR("1.23456789012346E+17"))},
      {R8(1e100), VT_BSTR, S_OK, Str(OLESTR("1E+100"))},
      {R8(1.7976931348623157e308), VT_BSTR, S_OK, Str(OLESTR("1.79769313486232E+308"))},
      {R8(4.9406564584124654e-324), VT_BSTR, S_OK, Str(OLESTR("4.94065645841247E-324"))},

      // --- VT_R4 ----------------------------------------------------------------
      {R4(1.5f), VT_BSTR, S_OK, Str(OLESTR("1.5"))},
      {R4(0.1f), VT_BSTR, S_OK, Str(OLESTR("0.1"))},
      {R4(3.14159274f), VT_BSTR, S_OK, Str(OLESTR("3.141593"))},
      {R4(1234567.0f), VT_BSTR, S_OK, Str(OLESTR("1234567"))},
      {R4(16777216.0f), VT_BSTR, S_OK, Str(OLESTR("1.677722E+07"))},
      {R4(1e-5f), VT_BSTR, S_OK, Str(OLESTR("1E-05"))},
      {R4(-2.5f), VT_BSTR, S_OK, Str(OLESTR("-2.5"))},
      {R4(0.1f), VT_R8, S_OK, R8(static_cast<double>(0.1f))},
      {R4(2.5f), VT_I2, S_OK, I2(2)},
      {R4(3.5f), VT_I2, S_OK, I2(4)},
      {R4(-2.5f), VT_I4, S_OK, I4(-2)},
      {R4(1e10f), VT_I4, kOverflow, kNone},
      {R4(255.0f), VT_UI1, S_OK, UI1(255)},
      {R4(1.5f), VT_CY, S_OK, Cy(15000)},
      {R4(1.5f), VT_DECIMAL, S_OK, Dec(15, 1)},
      {R4(0.1f), VT_DECIMAL, S_OK, Dec(1, 1)},  // 7 significant digits
      {R4(0.0f), VT_BOOL, S_OK, Bool(false)},
      {R4(0.25f), VT_BOOL, S_OK, Bool(true)},
      {R4(0.5f), VT_DATE, S_OK, Date(0.5)},

      // --- VT_CY: a 64-bit integer in units of 1/10000 --------------------------
      {Cy(15000), VT_BSTR, S_OK, Str(OLESTR("1.5"))},
      {Cy(-15000), VT_BSTR, S_OK, Str(OLESTR("-1.5"))},
      {Cy(0), VT_BSTR, S_OK, Str(OLESTR("0"))},
      {Cy(10000), VT_BSTR, S_OK, Str(OLESTR("1"))},
      {Cy(1), VT_BSTR, S_OK, Str(OLESTR("0.0001"))},
      {Cy(12345678), VT_BSTR, S_OK, Str(OLESTR("1234.5678"))},
      {Cy(1000000000), VT_BSTR, S_OK, Str(OLESTR("100000"))},
      {Cy(kI8Max), VT_BSTR, S_OK, Str(OLESTR("922337203685477.5807"))},
      {Cy(kI8Min), VT_BSTR, S_OK, Str(OLESTR("-922337203685477.5808"))},
      {Cy(25000), VT_I4, S_OK, I4(2)},
      {Cy(35000), VT_I4, S_OK, I4(4)},
      {Cy(-25000), VT_I4, S_OK, I4(-2)},
      {Cy(15000), VT_I4, S_OK, I4(2)},
      {Cy(14999), VT_I4, S_OK, I4(1)},
      {Cy(-15001), VT_I2, S_OK, I2(-2)},
      {Cy(1265000), VT_I1, S_OK, I1(126)},
      {Cy(1275000), VT_I1, kOverflow, kNone},
      {Cy(-5000), VT_UI1, S_OK, UI1(0)},  // unsure
      {Cy(-15000), VT_UI2, kOverflow, kNone},
      {Cy(kI8Max), VT_I8, S_OK, I8(922337203685478LL)},
      {Cy(kI8Max), VT_I4, kOverflow, kNone},
      {Cy(42949672950000LL), VT_UI4, S_OK, UI4(4294967295u)},
      {Cy(15000), VT_R8, S_OK, R8(1.5)},
      {Cy(1), VT_R8, S_OK, R8(0.0001)},
      {Cy(-15000), VT_R4, S_OK, R4(-1.5f)},
      {Cy(15000), VT_DECIMAL, S_OK, Dec(15, 1)},
      {Cy(kI8Min), VT_DECIMAL, S_OK, DecWide(true, 0, 9223372036854775808ull, 4)},
      {Cy(365265000), VT_DATE, S_OK, Date(36526.5)},
      {Cy(1), VT_BOOL, S_OK, Bool(true)},
      {Cy(0), VT_BOOL, S_OK, Bool(false)},
      {Cy(12345), VT_CY, S_OK, Cy(12345)},

      // --- VT_DECIMAL -------------------------------------------------------------
      {Dec(15, 1), VT_BSTR, S_OK, Str(OLESTR("1.5"))},
      {Dec(150, 2), VT_BSTR, S_OK, Str(OLESTR("1.5"))},
      {Dec(-15, 1), VT_BSTR, S_OK, Str(OLESTR("-1.5"))},
      {Dec(0, 3), VT_BSTR, S_OK, Str(OLESTR("0"))},
      {Dec(1, 28), VT_BSTR, S_OK, Str(OLESTR("0.0000000000000000000000000001"))},
      {DecWide(false, 0xFFFFFFFFu, kUI8Max, 0), VT_BSTR, S_OK, Str(OLESTR("79228162514264337593543950335"))},
      {Dec(25, 1), VT_I4, S_OK, I4(2)},
      {Dec(35, 1), VT_I4, S_OK, I4(4)},
      {Dec(-25, 1), VT_I4, S_OK, I4(-2)},
      {Dec(26, 1), VT_I2, S_OK, I2(3)},
      {Dec(1275, 1), VT_I1, kOverflow, kNone},
      {Dec(1265, 1), VT_I1, S_OK, I1(126)},
      {Dec(-1, 0), VT_UI4, kOverflow, kNone},
      {DecWide(false, 0xFFFFFFFFu, kUI8Max, 0), VT_I8, kOverflow, kNone},
      {DecWide(false, 0, kUI8Max, 0), VT_UI8, S_OK, UI8(kUI8Max)},
      {Dec(15, 1), VT_R8, S_OK, R8(1.5)},
      {Dec(1, 1), VT_R8, S_OK, R8(0.1)},
      {Dec(-25, 2), VT_R4, S_OK, R4(-0.25f)},
      {Dec(15, 1), VT_CY, S_OK, Cy(15000)},
      {Dec(123455, 5), VT_CY, S_OK, Cy(12346)},
      {DecWide(false, 0xFFFFFFFFu, kUI8Max, 0), VT_CY, kOverflow, kNone},
      {Dec(15, 1), VT_DATE, S_OK, Date(1.5)},
      {Dec(15, 1), VT_BOOL, S_OK, Bool(true)},
      {Dec(0, 0), VT_BOOL, S_OK, Bool(false)},
      {Dec(-7, 3), VT_DECIMAL, S_OK, Dec(-7, 3)},

      // --- VT_DATE: days since 30 December 1899, time as the fraction ------------
      {Date(0), VT_BSTR, S_OK, Str(OLESTR("12:00:00 AM"))},
      {Date(0.5), VT_BSTR, S_OK, Str(OLESTR("12:00:00 PM"))},
      {Date(0.25), VT_BSTR, S_OK, Str(OLESTR("6:00:00 AM"))},
      {Date(0.75), VT_BSTR, S_OK, Str(OLESTR("6:00:00 PM"))},
      {Date(86399.0 / 86400.0), VT_BSTR, S_OK, Str(OLESTR("11:59:59 PM"))},
      {Date(1), VT_BSTR, S_OK, Str(OLESTR("12/31/1899"))},
      {Date(2), VT_BSTR, S_OK, Str(OLESTR("1/1/1900"))},
      {Date(60), VT_BSTR, S_OK, Str(OLESTR("2/28/1900"))},
      {Date(61), VT_BSTR, S_OK, Str(OLESTR("3/1/1900"))},
      {Date(36526), VT_BSTR, S_OK, Str(OLESTR("1/1/2000"))},
      {Date(36526.75), VT_BSTR, S_OK, Str(OLESTR("1/1/2000 6:00:00 PM"))},
      {Date(36526.0 + 1.0 / 24.0), VT_BSTR, S_OK, Str(OLESTR("1/1/2000 1:00:00 AM"))},
      {Date(40000.5), VT_BSTR, S_OK, Str(OLESTR("7/6/2009 12:00:00 PM"))},
      {Date(44000), VT_BSTR, S_OK, Str(OLESTR("6/18/2020"))},
      {Date(2958465), VT_BSTR, S_OK, Str(OLESTR("12/31/9999"))},
      {Date(-1), VT_BSTR, S_OK, Str(OLESTR("12/29/1899"))},
      {Date(-657434), VT_BSTR, S_OK, Str(OLESTR("1/1/100"))},
      {Date(-0.25), VT_BSTR, S_OK, Str(OLESTR("6:00:00 AM"))},
      {Date(0.5 + 0.4 / 86400), VT_BSTR, S_OK, Str(OLESTR("12:00:00 PM"))},
      {Date(0.5 + 0.6 / 86400), VT_BSTR, S_OK, Str(OLESTR("12:00:01 PM"))},
      {Date(1.99999999), VT_BSTR, S_OK, Str(OLESTR("1/1/1900 12:00:00 AM"))},  // unsure: rounds into the next day
      {Date(0.99999999), VT_BSTR, S_OK, Str(OLESTR("12:00:00 AM"))},   // unsure: day 0 is written without its date
      {Date(-0.99999999), VT_BSTR, S_OK, Str(OLESTR("12:00:00 AM"))},  // unsure
      {Date(-1.5), VT_BSTR, S_OK, Str(OLESTR("12/29/1899 12:00:00 PM"))},
      {Date(-1.25), VT_BSTR, S_OK, Str(OLESTR("12/29/1899 6:00:00 AM"))},
      {Date(2.5), VT_I4, S_OK, I4(2)},
      {Date(3.5), VT_I4, S_OK, I4(4)},
      {Date(36526.75), VT_I4, S_OK, I4(36527)},
      {Date(36526.75), VT_R8, S_OK, R8(36526.75)},
      {Date(0.5), VT_R4, S_OK, R4(0.5f)},
      {Date(36526.5), VT_CY, S_OK, Cy(365265000)},
      {Date(1.5), VT_DECIMAL, S_OK, Dec(15, 1)},
      {Date(0), VT_BOOL, S_OK, Bool(false)},
      {Date(0.5), VT_BOOL, S_OK, Bool(true)},
      {Date(1e6), VT_I2, kOverflow, kNone},
      // A day outside years 100 to 9999 has no text.
      {Date(2958466), VT_BSTR, E_INVALIDARG, kNone},
      {Date(3e6), VT_BSTR, E_INVALIDARG, kNone},
      {Date(-657435), VT_BSTR, E_INVALIDARG, kNone},
      {Date(-7e5), VT_BSTR, E_INVALIDARG, kNone},
      {Date(1e300), VT_BSTR, E_INVALIDARG, kNone},
      {Date(std::numeric_limits<double>::quiet_NaN()), VT_BSTR, E_INVALIDARG, kNone, kWineNanDate},
      {Date(-657434.5), VT_BSTR, S_OK, Str(OLESTR("1/1/100 12:00:00 PM"))},

      // --- VT_BSTR to integers: en-US number text ----------------------------------
      {Str(OLESTR("12")), VT_I4, S_OK, I4(12)},
      {Str(OLESTR("  12  ")), VT_I4, S_OK, I4(12)},
      {Str(OLESTR("+12")), VT_I4, S_OK, I4(12)},
      {Str(OLESTR("-12")), VT_I4, S_OK, I4(-12)},
      {Str(OLESTR("12-")), VT_I4, S_OK, I4(-12)},
      {Str(OLESTR("(12)")), VT_I4, S_OK, I4(-12)},
      {Str(OLESTR("$5")), VT_I4, S_OK, I4(5)},
      {Str(OLESTR("1,000")), VT_I4, S_OK, I4(1000)},
      {Str(OLESTR("1,234,567")), VT_I4, S_OK, I4(1234567)},
      {Str(OLESTR("1e3")), VT_I4, S_OK, I4(1000)},
      {Str(OLESTR("1.5E+2")), VT_I4, S_OK, I4(150)},
      {Str(OLESTR("25e-1")), VT_I4, S_OK, I4(2)},
      {Str(OLESTR("0.5")), VT_I4, S_OK, I4(0)},
      {Str(OLESTR("1.5")), VT_I4, S_OK, I4(2)},
      {Str(OLESTR("2.5")), VT_I4, S_OK, I4(2)},
      {Str(OLESTR("3.5")), VT_I4, S_OK, I4(4)},
      {Str(OLESTR("-2.5")), VT_I4, S_OK, I4(-2)},
      {Str(OLESTR("2.51")), VT_I2, S_OK, I2(3)},
      {Str(OLESTR("&HFF")), VT_I4, S_OK, I4(255)},
      {Str(OLESTR("&hff")), VT_I4, S_OK, I4(255)},  // unsure
      {Str(OLESTR("&H7FFFFFFF")), VT_I4, S_OK, I4(2147483647)},
      {Str(OLESTR("&HFFFF")), VT_I2, S_OK, I2(-1)},     // unsure: hex fills the target's bits
      {Str(OLESTR("&HFFFF")), VT_I4, S_OK, I4(65535)},  // unsure
      {Str(OLESTR("&O17")), VT_I4, S_OK, I4(15)},
      {Str(OLESTR("&O777")), VT_I2, S_OK, I2(511)},
      {Str(OLESTR("&HFFFFFFFF")), VT_I4, S_OK, I4(-1)},  // unsure
      {Str(OLESTR("&HFFFFFFFF")), VT_I8, S_OK, I8(4294967295LL)},  // unsure
      {Str(OLESTR("&HFF")), VT_I1, S_OK, I1(-1)},        // unsure
      {Str(OLESTR("&HFF")), VT_UI1, S_OK, UI1(255)},
      {Str(OLESTR("&H10000")), VT_I2, kOverflow, kNone},
      {Str(OLESTR("&H10000000000000000")), VT_I8, kOverflow, kNone},
      {Str(OLESTR("&O3777777777777777777777")), VT_UI8, kOverflow, kNone},
      {Str(OLESTR("&H10000000000000000")), VT_R8, kOverflow, kNone},
      {Str(OLESTR("&HFFFF")), VT_R8, S_OK, R8(65535)},
      {Str(OLESTR("&H")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("&777")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("1,0")), VT_I4, S_OK, I4(10)},  // unsure: separators are not checked for grouping
      {Str(OLESTR(",5")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("1.")), VT_I4, S_OK, I4(1)},
      {Str(OLESTR("5$")), VT_I4, S_OK, I4(5)},  // unsure
      {Str(OLESTR("$")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("-")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("--5")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("(5")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("1e+3")), VT_I4, S_OK, I4(1000)},
      {Str(OLESTR("1.5e1")), VT_I4, S_OK, I4(15)},
      {Str(OLESTR("-$5")), VT_I4, S_OK, I4(-5)},  // unsure
      {Str(OLESTR("0x10")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("1 000")), VT_I4, kMismatch, kNone},  // unsure
      {Str(OLESTR(" &HFF ")), VT_I4, S_OK, I4(255)},  // unsure
      {Str(OLESTR("")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("   ")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("abc")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("12abc")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("1.2.3")), VT_I4, kMismatch, kNone},
      {Str(OLESTR("2147483647")), VT_I4, S_OK, I4(2147483647)},
      {Str(OLESTR("2147483648")), VT_I4, kOverflow, kNone},
      {Str(OLESTR("-2147483648")), VT_I4, S_OK, I4(-2147483647 - 1)},
      {Str(OLESTR("2147483647.5")), VT_I4, kOverflow, kNone},
      {Str(OLESTR("-128")), VT_I1, S_OK, I1(-128)},
      {Str(OLESTR("-129")), VT_I1, kOverflow, kNone},
      {Str(OLESTR("255")), VT_UI1, S_OK, UI1(255)},
      {Str(OLESTR("256")), VT_UI1, kOverflow, kNone},
      {Str(OLESTR("-1")), VT_UI1, kOverflow, kNone},
      {Str(OLESTR("32768")), VT_I2, kOverflow, kNone},
      {Str(OLESTR("65535")), VT_UI2, S_OK, UI2(65535)},
      {Str(OLESTR("4294967295")), VT_UI4, S_OK, UI4(4294967295u)},
      {Str(OLESTR("4294967296")), VT_UI4, kOverflow, kNone},
      {Str(OLESTR("9223372036854775807")), VT_I8, S_OK, I8(kI8Max)},
      {Str(OLESTR("9223372036854775808")), VT_I8, kOverflow, kNone},
      {Str(OLESTR("-9223372036854775808")), VT_I8, S_OK, I8(kI8Min)},
      {Str(OLESTR("18446744073709551615")), VT_UI8, S_OK, UI8(kUI8Max)},
      {Str(OLESTR("-5")), VT_INT, S_OK, Int(-5)},
      {Str(OLESTR("4000000000")), VT_UINT, S_OK, UInt(4000000000u)},
      // Integer targets round the text's own digits, not a double's.
      {Str(OLESTR("2.50000000000000001")), VT_I4, S_OK, I4(3)},
      {Str(OLESTR("0.50000000000000001")), VT_I2, S_OK, I2(1)},
      {Str(OLESTR("1.4999999999999999999")), VT_I4, S_OK, I4(1)},
      {Str(OLESTR("9007199254740993.4")), VT_I8, S_OK, I8(9007199254740993LL)},
      {Str(OLESTR("9223372036854775806.6")), VT_I8, S_OK, I8(kI8Max)},
      {Str(OLESTR("4294967294.5000000001")), VT_UI4, S_OK, UI4(4294967295u)},
      {Str(OLESTR("18446744073709551615.4")), VT_UI8, S_OK, UI8(kUI8Max)},
      {Str(OLESTR("18446744073709551615.5")), VT_UI8, kOverflow, kNone},
      {Str(OLESTR("-0.5")), VT_UI1, S_OK, UI1(0)},
      {Str(OLESTR("1e40")), VT_I4, kOverflow, kNone},
      {Str(OLESTR("1e-40")), VT_I4, S_OK, I4(0)},

      // --- VT_BSTR to floating point, currency and decimal --------------------------
      {Str(OLESTR("1.5")), VT_R8, S_OK, R8(1.5)},
      {Str(OLESTR("0.1")), VT_R8, S_OK, R8(0.1)},
      {Str(OLESTR(".5")), VT_R8, S_OK, R8(0.5)},
      {Str(OLESTR("5.")), VT_R8, S_OK, R8(5)},
      {Str(OLESTR("  -3  ")), VT_R8, S_OK, R8(-3)},
      {Str(OLESTR("-1.25E-3")), VT_R8, S_OK, R8(-0.00125)},
      {Str(OLESTR("1,234.5")), VT_R8, S_OK, R8(1234.5)},
      {Str(OLESTR("1e20")), VT_R8, S_OK, R8(1e20)},
      {Str(OLESTR("1e309")), VT_R8, kOverflow, kNone},
      {Str(OLESTR("123456789012")), VT_R8, S_OK, R8(123456789012.0)},
      {Str(OLESTR("x1")), VT_R8, kMismatch, kNone},
      {Str(OLESTR("1E-2")), VT_R8, S_OK, R8(0.01)},
      {Str(OLESTR("(5)")), VT_R8, S_OK, R8(-5)},
      {Str(OLESTR("1e")), VT_R8, kMismatch, kNone},
      {Str(OLESTR("1.5")), VT_R4, S_OK, R4(1.5f)},
      {Str(OLESTR("0.1")), VT_R4, S_OK, R4(0.1f)},
      {Str(OLESTR("1e39")), VT_R4, kOverflow, kNone},
      {Str(OLESTR("1.5")), VT_CY, S_OK, Cy(15000)},
      {Str(OLESTR("1.23456")), VT_CY, S_OK, Cy(12346)},
      {Str(OLESTR("1.23455")), VT_CY, S_OK, Cy(12346)},
      {Str(OLESTR("$1,234.50")), VT_CY, S_OK, Cy(12345000)},
      {Str(OLESTR("922337203685476")), VT_CY, S_OK, Cy(9223372036854760000LL)},
      {Str(OLESTR("922337203685478")), VT_CY, kOverflow, kNone},
      {Str(OLESTR("1.5")), VT_DECIMAL, S_OK, Dec(15, 1)},
      {Str(OLESTR("-123.456")), VT_DECIMAL, S_OK, Dec(-123456, 3)},
      {Str(OLESTR("0.0000000000000000000000000001")), VT_DECIMAL, S_OK, Dec(1, 28)},
      {Str(OLESTR("79228162514264337593543950335")), VT_DECIMAL, S_OK, DecWide(false, 0xFFFFFFFFu, kUI8Max, 0)},
      {Str(OLESTR("79228162514264337593543950336")), VT_DECIMAL, kOverflow, kNone},
      {Str(OLESTR("1e28")), VT_DECIMAL, S_OK, DecWide(false, 542101086u, 4477988020393345024ull, 0)},
      {Str(OLESTR("34028236692093846346337460744e10")), VT_DECIMAL, kOverflow, kNone},
      {Str(OLESTR("34028236692093846346337460744e10")), VT_I8, kOverflow, kNone},
      {Str(OLESTR("7922816251426433759354395033e1")), VT_DECIMAL, S_OK, DecWide(false, 0xFFFFFFFFu, kUI8Max - 5, 0)},
      {Str(OLESTR("7922816251426433759354395034e1")), VT_DECIMAL, kOverflow, kNone},
      {Str(OLESTR("abc")), VT_DECIMAL, kMismatch, kNone},

      // --- VT_BSTR to VT_BOOL: "True"/"False" in any case, or a number ----------------
      {Str(OLESTR("True")), VT_BOOL, S_OK, Bool(true)},
      {Str(OLESTR("true")), VT_BOOL, S_OK, Bool(true)},
      {Str(OLESTR("TRUE")), VT_BOOL, S_OK, Bool(true)},
      {Str(OLESTR("False")), VT_BOOL, S_OK, Bool(false)},
      {Str(OLESTR("false")), VT_BOOL, S_OK, Bool(false)},
      {Str(OLESTR("0")), VT_BOOL, S_OK, Bool(false)},
      {Str(OLESTR("1")), VT_BOOL, S_OK, Bool(true)},
      {Str(OLESTR("-1")), VT_BOOL, S_OK, Bool(true)},
      {Str(OLESTR("2.5")), VT_BOOL, S_OK, Bool(true)},
      {Str(OLESTR("0.0")), VT_BOOL, S_OK, Bool(false)},
      {Str(OLESTR("yes")), VT_BOOL, kMismatch, kNone},
      {Str(OLESTR("")), VT_BOOL, kMismatch, kNone},
      {Str(OLESTR(" True ")), VT_BOOL, kMismatch, kNone},  // unsure: the names are not trimmed
      {Str(OLESTR("&H0")), VT_BOOL, S_OK, Bool(false)},
      {Str(OLESTR("1e-400")), VT_BOOL, S_OK, Bool(false)},
      {Str(OLESTR("1e400")), VT_BOOL, kOverflow, kNone},

      // --- VT_BSTR to VT_DATE: en-US date and time text -------------------------------
      {Str(OLESTR("1/1/2000")), VT_DATE, S_OK, Date(36526)},
      {Str(OLESTR("12/30/1899")), VT_DATE, S_OK, Date(0)},
      {Str(OLESTR("12/31/9999")), VT_DATE, S_OK, Date(2958465)},
      {Str(OLESTR("7/6/2009 12:00:00 PM")), VT_DATE, S_OK, Date(40000.5)},
      {Str(OLESTR("1/1/2000 6:00 PM")), VT_DATE, S_OK, Date(36526.75)},
      {Str(OLESTR("12/31/1999 7:30 PM")), VT_DATE, S_OK, Date(36525.8125)},
      {Str(OLESTR("3:00:00 AM")), VT_DATE, S_OK, Date(0.125)},
      {Str(OLESTR("1:30 AM")), VT_DATE, S_OK, Date(0.0625)},
      {Str(OLESTR("12:00:00 PM")), VT_DATE, S_OK, Date(0.5)},
      {Str(OLESTR("12:00 AM")), VT_DATE, S_OK, Date(0)},
      {Str(OLESTR("6:00:00 AM")), VT_DATE, S_OK, Date(0.25)},
      {Str(OLESTR("18:00")), VT_DATE, S_OK, Date(0.75)},
      {Str(OLESTR("6:00 pm")), VT_DATE, S_OK, Date(0.75)},
      {Str(OLESTR("2000-01-01")), VT_DATE, S_OK, Date(36526)},  // unsure
      {Str(OLESTR("January 1, 2000")), VT_DATE, S_OK, Date(36526)},  // unsure
      {Str(OLESTR(" 1/1/2000 ")), VT_DATE, S_OK, Date(36526)},
      {Str(OLESTR("1/1/2000 18:00")), VT_DATE, S_OK, Date(36526.75)},
      {Str(OLESTR("2/29/2000")), VT_DATE, S_OK, Date(36585)},
      {Str(OLESTR("1/1/00")), VT_DATE, S_OK, Date(36526)},
      {Str(OLESTR("1/1/99")), VT_DATE, S_OK, Date(36161)},
      {Str(OLESTR("1/1/29")), VT_DATE, S_OK, Date(47119)},  // unsure: the two-digit year window
      {Str(OLESTR("1/1/49")), VT_DATE, S_OK, Date(54424)},  // unsure: the window ends with 2049
      {Str(OLESTR("1/1/50")), VT_DATE, S_OK, Date(18264)},
      {Str(OLESTR("0:30 PM")), VT_DATE, S_OK, Date(45000.0 / 86400.0)},
      {Str(OLESTR("0:30 AM")), VT_DATE, S_OK, Date(1800.0 / 86400.0)},
      {Str(OLESTR("1/1/2000 12 PM")), VT_DATE, S_OK, Date(36526.5)},
      {Str(OLESTR("1/1/2000 6 AM")), VT_DATE, S_OK, Date(36526.25)},
      {Str(OLESTR("6 PM 1/1/2000")), VT_DATE, S_OK, Date(36526.75)},
      {Str(OLESTR("Jan 1 2000 6 PM")), VT_DATE, S_OK, Date(36526.75)},
      {Str(OLESTR("PM 6")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("1/1/2000 PM")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("13/1/2000")), VT_DATE, S_OK, Date(36538)},  // unsure: read day first when it cannot be M/D
      {Str(OLESTR("Jan 1 2000")), VT_DATE, S_OK, Date(36526)},  // unsure
      {Str(OLESTR("1 January 2000")), VT_DATE, S_OK, Date(36526)},  // unsure
      {Str(OLESTR("18:00 1/1/2000")), VT_DATE, S_OK, Date(36526.75)},  // unsure
      {Str(OLESTR("1899-12-30")), VT_DATE, S_OK, Date(0)},  // unsure
      {Str(OLESTR("2/30/2000")), VT_DATE, kMismatch, kNone},  // unsure
      {Str(OLESTR("25:00")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("12:60")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("13:00 PM")), VT_DATE, S_OK, Date(13.0 / 24.0)},  // unsure: a 24-hour time ignores PM
      {Str(OLESTR("1/1/100")), VT_DATE, S_OK, Date(-657434)},
      {Str(OLESTR("2000/1/2")), VT_DATE, S_OK, Date(36527)},
      {Str(OLESTR("1-2-2000")), VT_DATE, S_OK, Date(36527)},
      {Str(OLESTR("1.2.2000")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("32/1/2000")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("1/1/2000 5")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("January 2000")), VT_DATE, S_OK, Date(36526)},  // unsure
      {Str(OLESTR("Tuesday, January 1, 2000")), VT_DATE, S_OK, Date(36526)},  // unsure
      {Str(OLESTR("12 PM")), VT_DATE, S_OK, Date(0.5)},
      {Str(OLESTR("6 PM")), VT_DATE, S_OK, Date(0.75)},
      {Str(OLESTR("1:2:3 AM")), VT_DATE, S_OK, Date(1.0 / 24 + 2.0 / 1440 + 3.0 / 86400)},  // unsure: last bit
      {Str(OLESTR("12:30:45.5")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("abc")), VT_DATE, kMismatch, kNone},
      {Str(OLESTR("")), VT_DATE, kMismatch, kNone},

      // --- VT_BSTR to VT_BSTR --------------------------------------------------------
      {Str(OLESTR("text")), VT_BSTR, S_OK, Str(OLESTR("text"))},
      {Str(OLESTR("")), VT_BSTR, S_OK, Str(OLESTR(""))},

      // --- Every remaining pair of types once, with its range edges -------------------
      // To VT_EMPTY and VT_NULL: any value but an error or a null.
      {I1(-3), VT_EMPTY, S_OK, Empty()},
      {UI8(kUI8Max), VT_EMPTY, S_OK, Empty()},
      {Dec(15, 1), VT_EMPTY, S_OK, Empty()},
      {Cy(15000), VT_EMPTY, S_OK, Empty()},
      {R8(2.5), VT_EMPTY, S_OK, Empty()},
      {Date(1.5), VT_EMPTY, S_OK, Empty()},
      {UInt(7), VT_NULL, S_OK, Null()},
      {Dec(15, 1), VT_NULL, S_OK, Null()},
      {Cy(1), VT_NULL, S_OK, Null()},
      {R4(0.5f), VT_NULL, S_OK, Null()},
      {Str(OLESTR("x")), VT_NULL, S_OK, Null()},
      {Bool(false), VT_NULL, S_OK, Null()},
      {UI1(1), VT_EMPTY, S_OK, Empty()},
      {I2(1), VT_EMPTY, S_OK, Empty()},
      {UI2(1), VT_EMPTY, S_OK, Empty()},
      {UI4(1), VT_EMPTY, S_OK, Empty()},
      {I8(1), VT_EMPTY, S_OK, Empty()},
      {Int(1), VT_EMPTY, S_OK, Empty()},
      {UInt(1), VT_EMPTY, S_OK, Empty()},
      {R4(1), VT_EMPTY, S_OK, Empty()},
      {I1(1), VT_NULL, S_OK, Null()},
      {UI1(1), VT_NULL, S_OK, Null()},
      {I2(1), VT_NULL, S_OK, Null()},
      {UI2(1), VT_NULL, S_OK, Null()},
      {UI4(1), VT_NULL, S_OK, Null()},
      {I8(1), VT_NULL, S_OK, Null()},
      {UI8(1), VT_NULL, S_OK, Null()},
      {Int(1), VT_NULL, S_OK, Null()},
      {R8(1), VT_NULL, S_OK, Null()},
      {Null(), VT_I1, kMismatch, kNone},
      {Null(), VT_UI1, kMismatch, kNone},
      {Null(), VT_UI2, kMismatch, kNone},
      {Null(), VT_UI4, kMismatch, kNone},
      {Null(), VT_I8, kMismatch, kNone},
      {Null(), VT_INT, kMismatch, kNone},
      {Null(), VT_UINT, kMismatch, kNone},
      {Null(), VT_R4, kMismatch, kNone},
      {I1(1), VT_ERROR, kMismatch, kNone},
      {UI8(1), VT_ERROR, kMismatch, kNone},
      {R8(1), VT_ERROR, kMismatch, kNone},
      {Cy(10000), VT_ERROR, kMismatch, kNone},
      {Date(1), VT_ERROR, kMismatch, kNone},
      {Dec(1, 0), VT_ERROR, kMismatch, kNone},
      {UI1(1), VT_ERROR, kMismatch, kNone},
      {I2(1), VT_ERROR, kMismatch, kNone},
      {UI2(1), VT_ERROR, kMismatch, kNone},
      {UI4(1), VT_ERROR, kMismatch, kNone},
      {I8(1), VT_ERROR, kMismatch, kNone},
      {Int(1), VT_ERROR, kMismatch, kNone},
      {UInt(1), VT_ERROR, kMismatch, kNone},
      {R4(1), VT_ERROR, kMismatch, kNone},
      {Error(5), VT_I1, kMismatch, kNone},
      {Error(5), VT_UI1, kMismatch, kNone},
      {Error(5), VT_UI2, kMismatch, kNone},
      {Error(5), VT_UI4, kMismatch, kNone},
      {Error(5), VT_I8, kMismatch, kNone},
      {Error(5), VT_UI8, kMismatch, kNone},
      {Error(5), VT_INT, kMismatch, kNone},
      {Error(5), VT_UINT, kMismatch, kNone},
      {Error(5), VT_R4, kMismatch, kNone},
      {Error(5), VT_CY, kMismatch, kNone},
      {Error(5), VT_DATE, kMismatch, kNone},

      // Each type to itself.
      {I1(-7), VT_I1, S_OK, I1(-7)},
      {UI1(200), VT_UI1, S_OK, UI1(200)},
      {I2(-300), VT_I2, S_OK, I2(-300)},
      {UI2(60000), VT_UI2, S_OK, UI2(60000)},
      {I4(-70000), VT_I4, S_OK, I4(-70000)},
      {UI4(4000000000u), VT_UI4, S_OK, UI4(4000000000u)},
      {I8(kI8Min), VT_I8, S_OK, I8(kI8Min)},
      {UI8(kUI8Max), VT_UI8, S_OK, UI8(kUI8Max)},
      {Int(-9), VT_INT, S_OK, Int(-9)},
      {UInt(4000000000u), VT_UINT, S_OK, UInt(4000000000u)},
      {R4(-0.125f), VT_R4, S_OK, R4(-0.125f)},
      {Date(-1.25), VT_DATE, S_OK, Date(-1.25)},

      // From VT_I1.
      {I1(-100), VT_I4, S_OK, I4(-100)},
      {I1(-100), VT_INT, S_OK, Int(-100)},
      {I1(-100), VT_R4, S_OK, R4(-100)},
      {I1(-100), VT_DATE, S_OK, Date(-100)},
      {I1(-100), VT_DECIMAL, S_OK, Dec(-100, 0)},
      {I1(127), VT_CY, S_OK, Cy(1270000)},

      // From VT_UI1.
      {UI1(255), VT_UI2, S_OK, UI2(255)},
      {UI1(255), VT_I4, S_OK, I4(255)},
      {UI1(255), VT_I8, S_OK, I8(255)},
      {UI1(255), VT_UI8, S_OK, UI8(255)},
      {UI1(255), VT_INT, S_OK, Int(255)},
      {UI1(255), VT_UINT, S_OK, UInt(255)},
      {UI1(255), VT_R8, S_OK, R8(255)},
      {UI1(255), VT_CY, S_OK, Cy(2550000)},
      {UI1(255), VT_DECIMAL, S_OK, Dec(255, 0)},
      {UI1(0), VT_BSTR, S_OK, Str(OLESTR("0"))},

      // From VT_I2.
      {I2(-32768), VT_I8, S_OK, I8(-32768)},
      {I2(-1), VT_UI8, kOverflow, kNone},
      {I2(32767), VT_UI8, S_OK, UI8(32767)},
      {I2(-32768), VT_INT, S_OK, Int(-32768)},
      {I2(-1), VT_UINT, kOverflow, kNone},
      {I2(32767), VT_UINT, S_OK, UInt(32767)},
      {I2(-32768), VT_R8, S_OK, R8(-32768)},
      {I2(-32768), VT_CY, S_OK, Cy(-327680000)},
      {I2(32767), VT_DECIMAL, S_OK, Dec(32767, 0)},

      // From VT_UI2.
      {UI2(127), VT_I1, S_OK, I1(127)},
      {UI2(128), VT_I1, kOverflow, kNone},
      {UI2(255), VT_UI1, S_OK, UI1(255)},
      {UI2(65535), VT_UI4, S_OK, UI4(65535)},
      {UI2(65535), VT_I8, S_OK, I8(65535)},
      {UI2(65535), VT_UI8, S_OK, UI8(65535)},
      {UI2(65535), VT_INT, S_OK, Int(65535)},
      {UI2(65535), VT_UINT, S_OK, UInt(65535)},
      {UI2(65535), VT_R4, S_OK, R4(65535)},
      {UI2(65535), VT_R8, S_OK, R8(65535)},
      {UI2(65535), VT_CY, S_OK, Cy(655350000)},
      {UI2(36526), VT_DATE, S_OK, Date(36526)},
      {UI2(0), VT_BOOL, S_OK, Bool(false)},
      {UI2(65535), VT_BOOL, S_OK, Bool(true)},
      {UI2(65535), VT_DECIMAL, S_OK, Dec(65535, 0)},

      // From VT_I4.
      {I4(127), VT_I1, S_OK, I1(127)},
      {I4(128), VT_I1, kOverflow, kNone},
      {I4(-128), VT_I1, S_OK, I1(-128)},
      {I4(-129), VT_I1, kOverflow, kNone},
      {I4(255), VT_UI1, S_OK, UI1(255)},
      {I4(256), VT_UI1, kOverflow, kNone},
      {I4(-1), VT_UI1, kOverflow, kNone},

      // From VT_UI4.
      {UI4(127), VT_I1, S_OK, I1(127)},
      {UI4(128), VT_I1, kOverflow, kNone},
      {UI4(255), VT_UI1, S_OK, UI1(255)},
      {UI4(256), VT_UI1, kOverflow, kNone},
      {UI4(65535), VT_UI2, S_OK, UI2(65535)},
      {UI4(65536), VT_UI2, kOverflow, kNone},
      {UI4(4294967295u), VT_R4, S_OK, R4(4294967296.0f)},
      {UI4(4294967295u), VT_CY, S_OK, Cy(42949672950000LL)},
      {UI4(2958465), VT_DATE, S_OK, Date(2958465)},
      {UI4(2958466), VT_DATE, kOverflow, kNone},
      {UI4(0), VT_BOOL, S_OK, Bool(false)},
      {UI4(4294967295u), VT_BOOL, S_OK, Bool(true)},
      {UI4(4294967295u), VT_DECIMAL, S_OK, Dec(4294967295LL, 0)},

      // From VT_I8.
      {I8(-128), VT_I1, S_OK, I1(-128)},
      {I8(-129), VT_I1, kOverflow, kNone},
      {I8(255), VT_UI1, S_OK, UI1(255)},
      {I8(-1), VT_UI1, kOverflow, kNone},
      {I8(32767), VT_I2, S_OK, I2(32767)},
      {I8(-32769), VT_I2, kOverflow, kNone},
      {I8(65535), VT_UI2, S_OK, UI2(65535)},
      {I8(65536), VT_UI2, kOverflow, kNone, kWineUI2FromI8},
      {I8(-2147483648LL), VT_INT, S_OK, Int(-2147483647 - 1)},
      {I8(2147483648LL), VT_INT, kOverflow, kNone},
      {I8(4294967295LL), VT_UINT, S_OK, UInt(4294967295u)},
      {I8(-1), VT_UINT, kOverflow, kNone},
      {I8(16777217), VT_R4, S_OK, R4(16777216.0f)},
      {I8(kI8Min), VT_R4, S_OK, R4(-9223372036854775808.0f)},

      // From VT_UI8.
      {UI8(127), VT_I1, S_OK, I1(127)},
      {UI8(128), VT_I1, kOverflow, kNone},
      {UI8(32767), VT_I2, S_OK, I2(32767)},
      {UI8(32768), VT_I2, kOverflow, kNone},
      {UI8(65535), VT_UI2, S_OK, UI2(65535)},
      {UI8(65536), VT_UI2, kOverflow, kNone, kWineUI2FromI8},
      {UI8(2147483647), VT_INT, S_OK, Int(2147483647)},
      {UI8(2147483648ull), VT_INT, kOverflow, kNone},
      {UI8(4294967295ull), VT_UINT, S_OK, UInt(4294967295u)},
      {UI8(4294967296ull), VT_UINT, kOverflow, kNone},
      {UI8(2958465), VT_DATE, S_OK, Date(2958465)},
      {UI8(2958466), VT_DATE, kOverflow, kNone},

      // From VT_INT, which converts as VT_I4 does.
      {Int(-128), VT_I1, S_OK, I1(-128)},
      {Int(-129), VT_I1, kOverflow, kNone},
      {Int(255), VT_UI1, S_OK, UI1(255)},
      {Int(-1), VT_UI1, kOverflow, kNone},
      {Int(65535), VT_UI2, S_OK, UI2(65535)},
      {Int(65536), VT_UI2, kOverflow, kNone},
      {Int(-2147483647 - 1), VT_I4, S_OK, I4(-2147483647 - 1)},
      {Int(-1), VT_UI4, S_OK, UI4(4294967295u)},  // unsure: same size
      {Int(-2147483647 - 1), VT_I8, S_OK, I8(-2147483648LL)},
      {Int(16777217), VT_R4, S_OK, R4(16777216.0f)},
      {Int(-2147483647 - 1), VT_R8, S_OK, R8(-2147483648.0)},
      {Int(-2147483647 - 1), VT_CY, S_OK, Cy(-21474836480000LL)},
      {Int(36526), VT_DATE, S_OK, Date(36526)},
      {Int(-657435), VT_DATE, kOverflow, kNone},
      {Int(0), VT_BOOL, S_OK, Bool(false)},
      {Int(-2), VT_BOOL, S_OK, Bool(true)},
      {Int(-2147483647 - 1), VT_DECIMAL, S_OK, Dec(-2147483648LL, 0)},

      // From VT_UINT, which converts as VT_UI4 does.
      {UInt(127), VT_I1, S_OK, I1(127)},
      {UInt(128), VT_I1, kOverflow, kNone},
      {UInt(255), VT_UI1, S_OK, UI1(255)},
      {UInt(256), VT_UI1, kOverflow, kNone},
      {UInt(65536), VT_UI2, kOverflow, kNone},
      {UInt(4294967295u), VT_I8, S_OK, I8(4294967295LL)},
      {UInt(4294967295u), VT_UI8, S_OK, UI8(4294967295u)},
      {UInt(4294967295u), VT_R4, S_OK, R4(4294967296.0f)},
      {UInt(4294967295u), VT_R8, S_OK, R8(4294967295.0)},
      {UInt(4294967295u), VT_CY, S_OK, Cy(42949672950000LL)},
      {UInt(2958466), VT_DATE, kOverflow, kNone},
      {UInt(1), VT_BOOL, S_OK, Bool(true)},
      {UInt(0), VT_BOOL, S_OK, Bool(false)},
      {UInt(4294967295u), VT_DECIMAL, S_OK, Dec(4294967295LL, 0)},

      // From VT_R4: the float's own value, rounded half to even for integers.
      {R4(-128.5f), VT_I1, S_OK, I1(-128)},
      {R4(127.5f), VT_I1, kOverflow, kNone},
      {R4(65535.0f), VT_UI2, S_OK, UI2(65535)},
      {R4(65535.5f), VT_UI2, kOverflow, kNone},
      {R4(-0.5f), VT_UI2, S_OK, UI2(0)},
      {R4(4294967040.0f), VT_UI4, S_OK, UI4(4294967040u)},
      {R4(4294967296.0f), VT_UI4, kOverflow, kNone},
      {R4(-1.0f), VT_UI4, kOverflow, kNone},
      {R4(-1e18f), VT_I8, S_OK, I8(-999999984306749440LL)},
      {R4(9223372036854775808.0f), VT_I8, kOverflow, kNone},
      {R4(1e19f), VT_UI8, S_OK, UI8(9999999980506447872ull)},
      {R4(-1.0f), VT_UI8, kOverflow, kNone},
      {R4(2.5f), VT_INT, S_OK, Int(2)},
      {R4(3.5f), VT_UINT, S_OK, UInt(4)},
      {R4(-1.0f), VT_UINT, kOverflow, kNone},

      // VT_R8 at the edges of VT_R4.
      {R8(3.4028234663852886e38), VT_R4, S_OK, R4(3.4028234663852886e38f)},
      {R8(-3.4028234663852886e38), VT_R4, S_OK, R4(-3.4028234663852886e38f)},
      {R8(1e-50), VT_R4, S_OK, R4(0.0f)},

      // From VT_CY.
      {Cy(25000), VT_UI8, S_OK, UI8(2)},
      {Cy(kI8Max), VT_UI8, S_OK, UI8(922337203685478ull)},
      {Cy(-15000), VT_UI8, kOverflow, kNone},
      {Cy(-25000), VT_INT, S_OK, Int(-2)},
      {Cy(21474836475000LL), VT_INT, kOverflow, kNone},
      {Cy(42949672954999LL), VT_UINT, S_OK, UInt(4294967295u)},
      {Cy(42949672955000LL), VT_UINT, kOverflow, kNone},

      // From VT_DATE: the day count as a double.
      {Date(-128.5), VT_I1, S_OK, I1(-128)},
      {Date(127.5), VT_I1, kOverflow, kNone},
      {Date(255.5), VT_UI1, kOverflow, kNone},
      {Date(254.5), VT_UI1, S_OK, UI1(254)},
      {Date(-1), VT_UI1, kOverflow, kNone},
      {Date(36526.5), VT_UI2, S_OK, UI2(36526)},
      {Date(-1), VT_UI2, kOverflow, kNone},
      {Date(2958465.75), VT_UI4, S_OK, UI4(2958466)},
      {Date(-657434), VT_I8, S_OK, I8(-657434)},
      {Date(1.5), VT_UI8, S_OK, UI8(2)},
      {Date(-1), VT_UI8, kOverflow, kNone},
      {Date(-2.5), VT_INT, S_OK, Int(-2)},
      {Date(-1), VT_UINT, kOverflow, kNone},

      // From VT_DECIMAL.
      {Dec(2554, 1), VT_UI1, S_OK, UI1(255)},
      {Dec(2555, 1), VT_UI1, kOverflow, kNone},
      {Dec(-1, 0), VT_UI1, kOverflow, kNone},
      {Dec(655354, 1), VT_UI2, S_OK, UI2(65535)},
      {Dec(655355, 1), VT_UI2, kOverflow, kNone},
      {Dec(-25, 1), VT_INT, S_OK, Int(-2)},
      {Dec(-21474836485LL, 1), VT_INT, S_OK, Int(-2147483647 - 1)},
      {Dec(-21474836486LL, 1), VT_INT, kOverflow, kNone},
      {Dec(42949672954LL, 1), VT_UINT, S_OK, UInt(4294967295u)},
      {Dec(42949672955LL, 1), VT_UINT, kOverflow, kNone},
      {Dec(-1, 0), VT_UINT, kOverflow, kNone},
      {Dec(-1, 0), VT_I8, S_OK, I8(-1)},
      {DecWide(false, 1, 0, 0), VT_UI8, kOverflow, kNone},
      {DecWide(true, 0, 9223372036854775808ull, 0), VT_I8, S_OK, I8(kI8Min), kWineI8FromDecimalMin},
      {DecWide(true, 0, 9223372036854775809ull, 0), VT_I8, kOverflow, kNone},

      // --- Arrays: a copy when the type is unchanged; no element-wise conversion ---------
      {Array(VT_I4, {I4(1), I4(2)}), VT_ARRAY | VT_I4, S_OK, Array(VT_I4, {I4(1), I4(2)})},
      {Array(VT_BSTR, {Str(OLESTR("a")), Str(OLESTR("bc"))}), VT_ARRAY | VT_BSTR, S_OK,
       Array(VT_BSTR, {Str(OLESTR("a")), Str(OLESTR("bc"))})},
      {Array(VT_I4, {I4(1), I4(2)}), VT_ARRAY | VT_R8, kMismatch, kNone},
      {Array(VT_R8, {R8(1.5)}), VT_ARRAY | VT_BSTR, kMismatch, kNone},
      {Array(VT_I4, {I4(1)}), VT_I4, kMismatch, kNone},
      {Array(VT_I4, {I4(1)}), VT_BOOL, kMismatch, kNone},
      {Array(VT_I4, {I4(1)}), VT_BSTR, kMismatch, kNone},
      {Array(VT_I4, {I4(1)}), VT_EMPTY, kMismatch, kNone},  // unsure
      {Array(VT_I4, {I4(1)}), VT_NULL, kMismatch, kNone},   // unsure
      {Array(VT_I4, {}), VT_ARRAY | VT_I4, S_OK, Array(VT_I4, {})},
      {Array(VT_I1, {I1(-1), I1(2)}), VT_ARRAY | VT_I1, S_OK, Array(VT_I1, {I1(-1), I1(2)})},
      {Array(VT_UI8, {UI8(kUI8Max)}), VT_ARRAY | VT_UI8, S_OK, Array(VT_UI8, {UI8(kUI8Max)})},
      {Array(VT_R4, {R4(1.5f), R4(-2)}), VT_ARRAY | VT_R4, S_OK, Array(VT_R4, {R4(1.5f), R4(-2)})},
      {Array(VT_CY, {Cy(15000)}), VT_ARRAY | VT_CY, S_OK, Array(VT_CY, {Cy(15000)})},
      {Array(VT_DATE, {Date(36526.5)}), VT_ARRAY | VT_DATE, S_OK, Array(VT_DATE, {Date(36526.5)})},
      {Array(VT_BOOL, {Bool(true), Bool(false)}), VT_ARRAY | VT_BOOL, S_OK,
       Array(VT_BOOL, {Bool(true), Bool(false)})},
      {Array(VT_DECIMAL, {Dec(-15, 1), DecWide(false, 0xFFFFFFFFu, kUI8Max, 0)}), VT_ARRAY | VT_DECIMAL, S_OK,
       Array(VT_DECIMAL, {Dec(-15, 1), DecWide(false, 0xFFFFFFFFu, kUI8Max, 0)})},
      {Array(VT_ERROR, {Error(5)}), VT_ARRAY | VT_ERROR, S_OK, Array(VT_ERROR, {Error(5)})},
      {Array(VT_BOOL, {Bool(true)}), VT_ARRAY | VT_I2, kMismatch, kNone},
      {Array(VT_I4, {I4(1)}), VT_ARRAY | VT_INT, kMismatch, kNone},
      {Array(VT_I1, {I1(1)}), VT_ARRAY | VT_UI1, kMismatch, kNone},
      {Array(VT_DECIMAL, {Dec(1, 0)}), VT_DECIMAL, kMismatch, kNone},
      {Array(VT_DATE, {Date(1)}), VT_DATE, kMismatch, kNone},
      {Array(VT_BSTR, {Str(OLESTR("1"))}), VT_I4, kMismatch, kNone},
      {Array(VT_I4, {I4(1)}), VT_ERROR, kMismatch, kNone},
      {Array(VT_UI1, {UI1(1)}), VT_UI1, kMismatch, kNone},
      {Error(5), VT_ARRAY | VT_ERROR, kMismatch, kNone},
      {Empty(), VT_ARRAY | VT_I4, kMismatch, kNone},
      {Dec(1, 0), VT_ARRAY | VT_DECIMAL, kMismatch, kNone},
      {I4(1), VT_ARRAY | VT_I4, kMismatch, kNone},
      {Str(OLESTR("1")), VT_ARRAY | VT_I4, kMismatch, kNone},
      {Array(VT_UI1, {UI1(0x41), UI1(0), UI1(0x42), UI1(0)}), VT_BSTR, S_OK, Str(OLESTR("AB"))},  // unsure
      {Str(OLESTR("AB")), VT_ARRAY | VT_UI1, S_OK, Array(VT_UI1, {UI1(0x41), UI1(0), UI1(0x42), UI1(0)})},  // unsure
      // clang-format on
  };
  // Returning a reference is sound because the vector is static. The rows are const, so no test
  // can alter a row that another test reads.
  return cases;
}

// Holds no state of its own; it just gives the tests access to their row through GetParam. Each
// row runs once in each of the two tests below.
class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// Converts into a separate destination and checks the returned code, the converted value or the
// untouched destination, and that the source kept its value. EXPECT is used throughout, so one
// failed check doesn't stop the later ones or skip the two clears at the end.
TEST_P(Conversion, FollowsTheAutomationRules) {
  const ConversionCase& c = GetParam();
  // GTEST_SKIP returns from the test, so it stands before anything is allocated. The check for
  // Wine is made only for rows that carry a reason.
  if (c.wineDiffers && runningUnderWine()) GTEST_SKIP() << c.wineDiffers;
  VARIANT src, dst;
  MakeVariant(c.source, &src);
  // The destination has to be a valid VARIANT before the call, because VariantChangeType releases
  // what it held when it stores a result. VT_UI4 owns no memory, so replacing it leaks nothing.
  VariantInit(&dst);
  dst.vt = VT_UI4;
  dst.ulVal = 0xDEADBEEF;  // must survive a failed conversion
  // A plain copy is enough because a VT_UI4 holds no pointer, and for the same reason the copy
  // needs no clearing. It is taken before the call, with all bytes of dst, as SameVariant compares
  // more than the 32 bits that were set.
  VARIANT sentinel = dst;

  // The destination comes first and the source second. No flag is given, which is why the table
  // expects TRUE to become \"-1\" as text.
  HRESULT hr = VariantChangeType(&dst, &src, 0, c.target);
  EXPECT_EQ(hr, c.result) << "got " << Describe(dst);
  // The value is compared only if success was both expected and returned. If the call failed where
  // success was expected, the line above has reported it, and dst holds no result worth comparing.
  if (SUCCEEDED(c.result) && SUCCEEDED(hr)) {
    EXPECT_TRUE(SameValue(c.expected, dst))
        << "expected " << Describe(c.expected) << ", got " << Describe(dst);
  } else if (FAILED(c.result)) {
    // This branch depends on the expected code alone. If the call succeeds where the row expects a
    // failure, the wrong code and the changed destination are both reported.
    EXPECT_TRUE(SameVariant(sentinel, dst)) << "destination changed to " << Describe(dst);
  }
  // Checked after success and failure alike. It would show a conversion that trimmed, rounded or
  // released the source while reading it.
  EXPECT_TRUE(SameValue(c.source, src)) << "source changed to " << Describe(src);
  // Both are cleared because each must own its data. For rows that copy a string or an array this
  // also matters to the test: a destination that shared the source's memory would be freed twice
  // here.
  VariantClear(&dst);
  VariantClear(&src);
}

// The same row with the source as its own destination: the value is replaced
// on success and kept on failure.
TEST_P(Conversion, InPlace) {
  // The row is needed after the call more than in the first test, since the conversion overwrites
  // the only VARIANT and c.source is then the sole record of what it held.
  const ConversionCase& c = GetParam();
  if (c.wineDiffers && runningUnderWine()) GTEST_SKIP() << c.wineDiffers;
  VARIANT v;
  MakeVariant(c.source, &v);
  // With one VARIANT in both roles, the result has to be complete before the old content is
  // released. For the text \"12\" converted to VT_I4, the string must be read before it is freed,
  // and on failure it must not be freed at all.
  HRESULT hr = VariantChangeType(&v, &v, 0, c.target);
  EXPECT_EQ(hr, c.result) << "got " << Describe(v);
  if (SUCCEEDED(c.result) && SUCCEEDED(hr)) {
    // The comparison starts with the type, so a call that returned success but left the original
    // in place fails here whenever the source and target types differ.
    EXPECT_TRUE(SameValue(c.expected, v)) << "expected " << Describe(c.expected) << ", got " << Describe(v);
  } else if (FAILED(c.result)) {
    // There is no earlier copy to compare bits with, so the VARIANT is checked by value against
    // the row it was made from. For a decimal this means that a changed scale with an equal value
    // would pass.
    EXPECT_TRUE(SameValue(c.source, v)) << "source changed to " << Describe(v);
  }
  // One clear covers both outcomes: it releases the new value after a success and the original
  // after a failure.
  VariantClear(&v);
}

// Runs each row through both tests and copies the rows into the generator. The tests are named by
// position, such as Table/Conversion.InPlace/0 for the first row, so inserting a row in the middle
// renumbers those after it, and a filter that names a number then selects a different row.
INSTANTIATE_TEST_SUITE_P(Table, Conversion, ::testing::ValuesIn(Cases()));

}  // namespace

}  // namespace orv::test
