// VariantChangeType(Ex): conversions between the automation types by the
// rules of an en-US system.
//
// The source is first read as one of three forms: an exact number (integers,
// VT_BOOL, VT_CY and VT_DECIMAL, integral number text), a double (VT_R4,
// VT_R8, VT_DATE and other number text), or text. Each target type then has
// one function that takes that form. Rounding to integers is half to even.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "orvane/platform.h"
#include "platform/linux/oleaut32/date_text.h"
#include "platform/linux/oleaut32/number_text.h"
#include "platform/linux/oleaut32/variant_types.h"

namespace orv::platform {

namespace {

constexpr u128 kDecimalLimit = static_cast<u128>(1) << 96;  // DECIMAL mantissas are below this

u128 PowerOfTen(int n) {
  u128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A number the source holds exactly: (negative ? -1 : 1) * magnitude / 10^scale.
struct Exact {
  bool negative = false;
  u128 magnitude = 0;
  int scale = 0;
};

// What a numeric conversion starts from.
struct Number {
  bool exact = true;
  Exact value;
  double real = 0;
  int significantDigits = 15;  // of `real`, when it came from VT_R4
};

// Rounds to an integer, half to even.
u128 RoundToInteger(const Exact& e) {
  if (e.scale == 0) return e.magnitude;
  const u128 divisor = PowerOfTen(e.scale);
  u128 q = e.magnitude / divisor;
  const u128 r = e.magnitude % divisor;
  const u128 half = divisor / 2;
  if (r > half || (r == half && (q & 1))) ++q;
  return q;
}

// Rounds to `scale` decimals (fewer than it has), half to even.
Exact Rescale(const Exact& e, int scale) {
  Exact out = e;
  if (e.scale <= scale) {
    out.magnitude = e.magnitude * PowerOfTen(scale - e.scale);
  } else {
    Exact shifted = e;
    shifted.scale = e.scale - scale;
    out.magnitude = RoundToInteger(shifted);
  }
  out.scale = scale;
  return out;
}

double ExactToDouble(const Exact& e) {
  long double v = static_cast<long double>(e.magnitude);
  if (e.scale) v /= std::pow(10.0L, e.scale);
  return static_cast<double>(e.negative ? -v : v);
}

// ---------------------------------------------------------------------------
// Integer types

struct IntegerType {
  int bits;
  bool isSigned;
};

bool IntegerTypeOf(VARTYPE vt, IntegerType* out) {
  switch (vt) {
    case VT_I1:
      *out = {8, true};
      return true;
    case VT_UI1:
      *out = {8, false};
      return true;
    case VT_I2:
      *out = {16, true};
      return true;
    case VT_UI2:
      *out = {16, false};
      return true;
    case VT_I4:
    case VT_INT:
      *out = {32, true};
      return true;
    case VT_UI4:
    case VT_UINT:
      *out = {32, false};
      return true;
    case VT_I8:
      *out = {64, true};
      return true;
    case VT_UI8:
      *out = {64, false};
      return true;
    default:
      return false;
  }
}

// The integer's raw bits, sign-extended for signed types.
ULONGLONG IntegerBits(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1:
      return static_cast<ULONGLONG>(static_cast<LONGLONG>(v.cVal));
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return static_cast<ULONGLONG>(static_cast<LONGLONG>(v.iVal));
    case VT_UI2:
      return v.uiVal;
    case VT_I4:
    case VT_INT:
      return static_cast<ULONGLONG>(static_cast<LONGLONG>(v.lVal));
    case VT_UI4:
    case VT_UINT:
      return v.ulVal;
    default:
      return v.ullVal;
  }
}

// Stores the low bits of `bits` as the integer type vt.
void StoreBits(ULONGLONG bits, VARTYPE vt, VARIANT* out) {
  out->ullVal = 0;
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      out->bVal = static_cast<BYTE>(bits);
      break;
    case VT_I2:
    case VT_UI2:
      out->uiVal = static_cast<USHORT>(bits);
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      out->ulVal = static_cast<ULONG>(bits);
      break;
    default:
      out->ullVal = bits;
      break;
  }
  out->vt = vt;
}

HRESULT StoreInteger(bool negative, u128 magnitude, VARTYPE vt, VARIANT* out) {
  IntegerType type{};
  IntegerTypeOf(vt, &type);
  const u128 positiveLimit = (static_cast<u128>(1) << (type.isSigned ? type.bits - 1 : type.bits)) - 1;
  const u128 negativeLimit = type.isSigned ? static_cast<u128>(1) << (type.bits - 1) : 0;
  if (magnitude > (negative ? negativeLimit : positiveLimit)) return DISP_E_OVERFLOW;
  const ULONGLONG bits = static_cast<ULONGLONG>(magnitude);
  StoreBits(negative ? 0 - bits : bits, vt, out);
  return S_OK;
}

HRESULT IntegerFromDouble(double x, VARTYPE vt, VARIANT* out) {
  IntegerType type{};
  IntegerTypeOf(vt, &type);
  const double r = std::nearbyint(x);  // the default rounding mode: half to even
  const double top = std::ldexp(1.0, type.isSigned ? type.bits - 1 : type.bits);
  const double bottom = type.isSigned ? -top : 0.0;
  if (!(r >= bottom && r < top)) return DISP_E_OVERFLOW;  // also NaN
  const bool negative = r < 0;
  StoreInteger(negative, static_cast<u128>(std::fabs(r)), vt, out);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Reading the source

// The characters of a BSTR that are read as number, date or boolean text: up
// to the first NUL, as the system reads them, so "12" stored with its
// terminator counted in the length still converts.
UINT TextLength(BSTR text) {
  const UINT length = SysStringLen(text);
  UINT n = 0;
  while (n < length && text[n] != 0) ++n;
  return n;
}

Exact ExactOfInteger(const VARIANT& v) {
  Exact e;
  const ULONGLONG bits = IntegerBits(v);
  IntegerType type{};
  IntegerTypeOf(v.vt, &type);
  e.negative = type.isSigned && static_cast<LONGLONG>(bits) < 0;
  e.magnitude = e.negative ? 0 - bits : bits;
  return e;
}

Exact ExactOfDecimal(const DECIMAL& d) {
  Exact e;
  e.negative = (d.sign & DECIMAL_NEG) != 0;
  e.magnitude = (static_cast<u128>(d.Hi32) << 64) | d.Lo64;
  e.scale = d.scale;
  return e;
}

// Decimal digits as an exact value of at most 29 digits; false when too large
// for a DECIMAL even at scale 0.
bool ExactOfDigits(const NumberText& t, Exact* out) {
  std::string digits = t.digits;
  int exponent = t.exponent;
  if (digits.size() > 29) {  // keep 29 digits, rounding half to even on the rest
    const bool above =
        digits[29] > '5' || (digits[29] == '5' && digits.find_first_not_of('0', 30) != std::string::npos);
    const bool half = digits[29] == '5' && !above;
    exponent += static_cast<int>(digits.size() - 29);
    digits.resize(29);
    if (above || (half && (digits.back() - '0') % 2)) {
      int i = 28;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i < 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      } else {
        ++digits[i];
      }
    }
  }
  Exact e;
  e.negative = t.negative;
  for (char c : digits) e.magnitude = e.magnitude * 10 + (c - '0');
  if (exponent > 0) {
    // More than 29 integer digits is at least 10^29, beyond every DECIMAL
    // (and would wrap the 128-bit mantissa).
    if (static_cast<int>(digits.size()) + exponent > 29) return digits.empty();
    e.magnitude *= PowerOfTen(exponent);
  } else {
    e.scale = -exponent;
  }
  *out = e;
  return true;
}

// Reduces a value to what a DECIMAL can hold: scale at most 28, mantissa
// below 2^96, rounding half to even; false when it is too large.
bool FitDecimal(Exact* e) {
  while (e->scale > 28 || e->magnitude >= kDecimalLimit) {
    if (e->scale == 0) return false;
    *e = Rescale(*e, e->scale - 1);
  }
  return true;
}

// Reads number text for a floating-point, currency or decimal target. Integral
// text becomes an exact number; text with a fraction becomes a double (VT_DECIMAL
// targets keep every digit). Hex and octal forms are handled by the caller.
HRESULT NumberOfText(const NumberText& t, VARTYPE target, Number* out) {
  if (target == VT_DECIMAL || (t.IsIntegral() && t.exponent + static_cast<int>(t.digits.size()) <= 29)) {
    if (ExactOfDigits(t, &out->value)) return S_OK;
    if (target == VT_DECIMAL) return DISP_E_OVERFLOW;
  }
  out->exact = false;
  out->real = NumberTextToDouble(t);
  if (std::isinf(out->real)) return DISP_E_OVERFLOW;
  return S_OK;
}

// The number a non-text source holds.
HRESULT NumberOf(const VARIANT& v, Number* out) {
  IntegerType type{};
  if (IntegerTypeOf(v.vt, &type)) {
    out->value = ExactOfInteger(v);
    return S_OK;
  }
  switch (v.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_BOOL:
      out->value.negative = v.boolVal != 0;
      out->value.magnitude = v.boolVal != 0;
      return S_OK;
    case VT_CY:
      out->value.negative = v.cyVal.int64 < 0;
      out->value.magnitude = out->value.negative ? 0 - static_cast<ULONGLONG>(v.cyVal.int64)
                                                 : static_cast<ULONGLONG>(v.cyVal.int64);
      out->value.scale = 4;
      return S_OK;
    case VT_DECIMAL:
      out->value = ExactOfDecimal(v.decVal);
      return S_OK;
    case VT_R4:
      out->exact = false;
      out->real = v.fltVal;
      out->significantDigits = 7;
      return S_OK;
    case VT_R8:
    case VT_DATE:
      out->exact = false;
      out->real = v.dblVal;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// ---------------------------------------------------------------------------
// Targets

HRESULT ToInteger(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  IntegerType target{}, source{};
  IntegerTypeOf(vt, &target);
  // TRUE (-1) keeps its bit pattern in unsigned targets, and integers of the
  // same size exchange their bits, as the system's own conversion does.
  if (src.vt == VT_BOOL) {
    StoreBits(static_cast<ULONGLONG>(static_cast<LONGLONG>(src.boolVal)), vt, out);
    return S_OK;
  }
  if (IntegerTypeOf(src.vt, &source) && source.bits == target.bits) {
    StoreBits(IntegerBits(src), vt, out);
    return S_OK;
  }
  Number n;
  if (src.vt == VT_BSTR) {
    NumberText t;
    if (!ParseNumberText(src.bstrVal, TextLength(src.bstrVal), &t)) return DISP_E_TYPEMISMATCH;
    if (t.radix) {
      // Hex and octal text fills the target's bits.
      if (t.tooLarge || (target.bits < 64 && t.bits >> target.bits)) return DISP_E_OVERFLOW;
      StoreBits(t.bits, vt, out);
      return S_OK;
    }
    // Integer targets round the text's own digits, half to even, so that
    // "2.50000000000000001" is 3 and long numbers keep every digit; a value
    // too large for a DECIMAL is too large for every integer type.
    Exact e;
    if (!ExactOfDigits(t, &e) || !FitDecimal(&e)) return DISP_E_OVERFLOW;
    return StoreInteger(e.negative, RoundToInteger(e), vt, out);
  } else {
    HRESULT hr = NumberOf(src, &n);
    if (FAILED(hr)) return hr;
  }
  if (!n.exact) return IntegerFromDouble(n.real, vt, out);
  return StoreInteger(n.value.negative, RoundToInteger(n.value), vt, out);
}

HRESULT NumberForTarget(const VARIANT& src, VARTYPE vt, Number* n) {
  if (src.vt != VT_BSTR) return NumberOf(src, n);
  NumberText t;
  if (!ParseNumberText(src.bstrVal, TextLength(src.bstrVal), &t)) return DISP_E_TYPEMISMATCH;
  if (t.radix) {
    if (t.tooLarge) return DISP_E_OVERFLOW;
    n->value.magnitude = t.bits;
    return S_OK;
  }
  return NumberOfText(t, vt, n);
}

HRESULT ToReal(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  Number n;
  HRESULT hr = NumberForTarget(src, vt, &n);
  if (FAILED(hr)) return hr;
  out->llVal = 0;
  if (vt == VT_R8) {
    out->dblVal = n.exact ? ExactToDouble(n.value) : n.real;
  } else if (n.exact && n.value.scale == 0) {
    const float f = static_cast<float>(n.value.magnitude);  // one rounding from the integer
    out->fltVal = n.value.negative ? -f : f;
  } else {
    const double d = n.exact ? ExactToDouble(n.value) : n.real;
    if (std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;  // infinities too; NaN stays NaN
    out->fltVal = static_cast<float>(d);
  }
  out->vt = vt;
  return S_OK;
}

HRESULT ToCurrency(const VARIANT& src, VARIANT* out) {
  Number n;
  HRESULT hr = NumberForTarget(src, VT_CY, &n);
  if (FAILED(hr)) return hr;
  LONGLONG value = 0;
  if (n.exact) {
    if (n.value.scale <= 4 && n.value.magnitude > (static_cast<u128>(1) << 64)) return DISP_E_OVERFLOW;
    const Exact e = Rescale(n.value, 4);
    const u128 limit = (static_cast<u128>(1) << 63) - (e.negative ? 0 : 1);
    if (e.magnitude > limit) return DISP_E_OVERFLOW;
    const ULONGLONG bits = static_cast<ULONGLONG>(e.magnitude);
    value = static_cast<LONGLONG>(e.negative ? 0 - bits : bits);
  } else {
    // Whole units and the fraction are scaled apart, so that large amounts
    // keep every digit; the fraction rounds half to even.
    if (!(std::fabs(n.real) < 1e15)) return DISP_E_OVERFLOW;  // also NaN
    const double whole = std::trunc(n.real);
    const double fraction = std::nearbyint((n.real - whole) * 10000.0);
    const __int128 total = static_cast<__int128>(whole) * 10000 + static_cast<__int128>(fraction);
    if (total < -(static_cast<__int128>(1) << 63) || total >= (static_cast<__int128>(1) << 63))
      return DISP_E_OVERFLOW;
    value = static_cast<LONGLONG>(total);
  }
  out->cyVal.int64 = value;
  out->vt = VT_CY;
  return S_OK;
}

HRESULT ToDecimal(const VARIANT& src, VARIANT* out) {
  Number n;
  HRESULT hr = NumberForTarget(src, VT_DECIMAL, &n);
  if (FAILED(hr)) return hr;
  Exact e = n.value;
  if (!n.exact) {
    if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
    // A double becomes the decimal of its shortest usual text: 0.1 is 0.1.
    if (!ExactOfDigits(RealToDigits(n.real, n.significantDigits), &e)) return DISP_E_OVERFLOW;
  }
  if (!FitDecimal(&e)) return DISP_E_OVERFLOW;
  std::memset(&out->decVal, 0, sizeof(DECIMAL));
  out->decVal.scale = static_cast<BYTE>(e.scale);
  out->decVal.sign = e.negative && e.magnitude ? DECIMAL_NEG : 0;
  out->decVal.Hi32 = static_cast<ULONG>(e.magnitude >> 64);
  out->decVal.Lo64 = static_cast<ULONGLONG>(e.magnitude);
  out->vt = VT_DECIMAL;
  return S_OK;
}

HRESULT ToDate(const VARIANT& src, VARIANT* out) {
  double days = 0;
  if (src.vt == VT_BSTR) {
    if (!ParseDateText(src.bstrVal, TextLength(src.bstrVal), &days)) return DISP_E_TYPEMISMATCH;
  } else {
    Number n;
    HRESULT hr = NumberOf(src, &n);
    if (FAILED(hr)) return hr;
    days = n.exact ? ExactToDouble(n.value) : n.real;
  }
  if (!IsDateInRange(days)) return DISP_E_OVERFLOW;
  out->date = days;
  out->vt = VT_DATE;
  return S_OK;
}

bool EqualsIgnoringCase(const OLECHAR* p, const OLECHAR* end, const char* word) {
  for (; p != end && *word; ++p, ++word)
    if ((*p | 0x20) != *word) return false;
  return p == end && !*word;
}

HRESULT ToBool(const VARIANT& src, VARIANT* out) {
  bool value = false;
  if (src.vt == VT_BSTR) {
    // "True" and "False" match only exactly (in any case), without spaces.
    const OLECHAR* p = src.bstrVal;
    const OLECHAR* end = p + TextLength(src.bstrVal);
    if (EqualsIgnoringCase(p, end, "true")) {
      value = true;
    } else if (!EqualsIgnoringCase(p, end, "false")) {
      NumberText t;
      if (!ParseNumberText(src.bstrVal, TextLength(src.bstrVal), &t)) return DISP_E_TYPEMISMATCH;
      // The number's value decides, as a double: 1e-400 is zero, 1e400 overflows.
      const double d = t.radix ? static_cast<double>(t.bits) : NumberTextToDouble(t);
      if (t.tooLarge || std::isinf(d)) return DISP_E_OVERFLOW;
      value = d != 0;
    }
  } else {
    Number n;
    HRESULT hr = NumberOf(src, &n);
    if (FAILED(hr)) return hr;
    value = n.exact ? n.value.magnitude != 0 : n.real != 0;
  }
  out->llVal = 0;
  out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  out->vt = VT_BOOL;
  return S_OK;
}

std::u16string TextOf(const VARIANT& src, USHORT flags) {
  IntegerType type{};
  if (IntegerTypeOf(src.vt, &type)) {
    const Exact e = ExactOfInteger(src);
    return FormatInteger(e.negative, e.magnitude);
  }
  switch (src.vt) {
    case VT_BOOL:
      // Without VARIANT_ALPHABOOL a boolean is written as the number it is.
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) return src.boolVal ? u"True" : u"False";
      return src.boolVal ? u"-1" : u"0";
    case VT_R4:
      return FormatReal(src.fltVal, 7);
    case VT_R8:
      return FormatReal(src.dblVal, 15);
    case VT_DATE:
      return FormatDateText(src.date);
    case VT_CY: {
      Number n;
      NumberOf(src, &n);
      return FormatScaled(n.value.negative, n.value.magnitude, 4);
    }
    case VT_DECIMAL: {
      const Exact e = ExactOfDecimal(src.decVal);
      return FormatScaled(e.negative, e.magnitude, e.scale);
    }
    default:
      return u"";  // VT_EMPTY
  }
}

HRESULT ToText(const VARIANT& src, USHORT flags, VARIANT* out) {
  switch (src.vt) {
    case VT_EMPTY:
    case VT_BOOL:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_DECIMAL:
      break;
    default:
      IntegerType type{};
      if (!IntegerTypeOf(src.vt, &type)) return DISP_E_TYPEMISMATCH;
  }
  // A day number outside the calendar (or NaN) has no text: the system refuses
  // it as an invalid argument rather than writing a year it cannot hold.
  if (src.vt == VT_DATE && !IsDateInRange(src.date)) return E_INVALIDARG;
  const std::u16string text = TextOf(src, flags);
  out->bstrVal =
      SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  if (!out->bstrVal) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Arrays and interfaces

// Arrays convert only to arrays of the same type, apart from the byte-array
// form of a BSTR; element-wise conversion is not something the system does.
HRESULT ConvertArray(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  if (src.vt == vt) {
    HRESULT hr = SafeArrayCopy(src.parray, &out->parray);
    if (SUCCEEDED(hr)) out->vt = vt;
    return hr;
  }
  if (src.vt == (VT_ARRAY | VT_UI1) && vt == VT_BSTR) {
    SAFEARRAY* psa = src.parray;
    if (!psa || psa->cDims != 1) return DISP_E_TYPEMISMATCH;
    out->bstrVal = SysAllocStringByteLen(static_cast<LPCSTR>(psa->pvData), psa->rgsabound[0].cElements);
    if (!out->bstrVal) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }
  if (src.vt == VT_BSTR && vt == (VT_ARRAY | VT_UI1)) {
    const UINT bytes = SysStringByteLen(src.bstrVal);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, bytes);
    if (!psa) return E_OUTOFMEMORY;
    if (bytes) std::memcpy(psa->pvData, src.bstrVal, bytes);
    out->parray = psa;
    out->vt = vt;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// IUnknown and IDispatch convert into each other through QueryInterface. The
// Linux backend does not read an object's default property, so an interface
// converts to no other type.
HRESULT ConvertInterface(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  if (vt != VT_UNKNOWN && vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  void* result = nullptr;
  if (src.punkVal) {
    HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
    if (FAILED(hr)) return hr;
  }
  out->punkVal = static_cast<IUnknown*>(result);
  out->vt = vt;
  return S_OK;
}

HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  if (src.vt == vt) {
    VARIANT copy = src;
    return VariantCopy(out, &copy);
  }
  if ((src.vt | vt) & VT_ARRAY) return ConvertArray(src, vt, out);
  if (vt == VT_EMPTY) return src.vt == VT_NULL ? DISP_E_TYPEMISMATCH : S_OK;
  if (vt == VT_NULL) {
    out->vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) return ConvertInterface(src, vt, out);
  IntegerType type{};
  if (IntegerTypeOf(vt, &type)) return ToInteger(src, vt, out);
  switch (vt) {
    case VT_R4:
    case VT_R8:
      return ToReal(src, vt, out);
    case VT_CY:
      return ToCurrency(src, out);
    case VT_DECIMAL:
      return ToDecimal(src, out);
    case VT_DATE:
      return ToDate(src, out);
    case VT_BOOL:
      return ToBool(src, out);
    case VT_BSTR:
      return ToText(src, flags, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

}  // namespace orv::platform

using namespace orv::platform;

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, LCID /*lcid*/, USHORT wFlags,
                            VARTYPE vt) {
  // Windows dereferences null arguments; the Linux backend refuses them.
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvarSrc->vt) || !IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  VARIANT source;
  HRESULT hr = ReadThroughReference(*pvarSrc, &source);
  if (hr == E_INVALIDARG) return DISP_E_TYPEMISMATCH;  // a null reference
  if (FAILED(hr)) return hr;
  if (source.vt == VT_NULL && vt != VT_NULL) return DISP_E_TYPEMISMATCH;
  // A DECIMAL scaled beyond 28 places is not a number; reading it would overflow.
  if (source.vt == VT_DECIMAL && vt != VT_DECIMAL && source.decVal.scale > 28) return E_INVALIDARG;
  if (source.vt == VT_ERROR || vt == VT_ERROR) {
    if (source.vt != vt) return DISP_E_TYPEMISMATCH;
  }
  // The result is built apart and replaces the destination only on success,
  // so a failure leaves the destination as it was, and dst == src works.
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  hr = Convert(source, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  std::memcpy(pvargDest, &result, sizeof result);
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), wFlags, vt);
}
