// Values for VARIANT tests, written the same way on every build: a Value names
// a type and its payload, and becomes a VARIANT only when a test runs (BSTRs
// and arrays need the automation allocator).
#pragma once

#include <string>
#include <vector>

#include "orvane/platform.h"

namespace orv::test {

struct Value {
  VARTYPE vt = VT_EMPTY;
  LONGLONG i = 0;               // signed integers, BOOL, ERROR, CY in units of 1/10000
  ULONGLONG u = 0;              // unsigned integers; DECIMAL low 64 bits
  ULONG hi = 0;                 // DECIMAL high 32 bits
  BYTE scale = 0;               // DECIMAL scale
  bool negative = false;        // DECIMAL sign
  double d = 0;                 // R4, R8, DATE
  const OLECHAR* s = nullptr;   // BSTR
  std::vector<Value> elements;  // VT_ARRAY: a vector with lower bound 0
};

inline Value Empty() {
  return Value{};
}
inline Value Null() {
  Value v;
  v.vt = VT_NULL;
  return v;
}
inline Value Signed(VARTYPE vt, LONGLONG i) {
  Value v;
  v.vt = vt;
  v.i = i;
  return v;
}
inline Value Unsigned(VARTYPE vt, ULONGLONG u) {
  Value v;
  v.vt = vt;
  v.u = u;
  return v;
}
inline Value Real(VARTYPE vt, double d) {
  Value v;
  v.vt = vt;
  v.d = d;
  return v;
}
inline Value I1(LONGLONG i) {
  return Signed(VT_I1, i);
}
inline Value I2(LONGLONG i) {
  return Signed(VT_I2, i);
}
inline Value I4(LONGLONG i) {
  return Signed(VT_I4, i);
}
inline Value I8(LONGLONG i) {
  return Signed(VT_I8, i);
}
inline Value Int(LONGLONG i) {
  return Signed(VT_INT, i);
}
inline Value UI1(ULONGLONG u) {
  return Unsigned(VT_UI1, u);
}
inline Value UI2(ULONGLONG u) {
  return Unsigned(VT_UI2, u);
}
inline Value UI4(ULONGLONG u) {
  return Unsigned(VT_UI4, u);
}
inline Value UI8(ULONGLONG u) {
  return Unsigned(VT_UI8, u);
}
inline Value UInt(ULONGLONG u) {
  return Unsigned(VT_UINT, u);
}
inline Value R4(float f) {
  return Real(VT_R4, f);
}
inline Value R8(double d) {
  return Real(VT_R8, d);
}
inline Value Date(double d) {
  return Real(VT_DATE, d);
}
// A currency amount given in units of 1/10000 (Cy(15000) is 1.5).
inline Value Cy(LONGLONG scaled) {
  return Signed(VT_CY, scaled);
}
inline Value Bool(bool b) {
  return Signed(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE);
}
inline Value Error(SCODE code) {
  return Signed(VT_ERROR, code);
}
inline Value Str(const OLECHAR* s) {
  Value v;
  v.vt = VT_BSTR;
  v.s = s;
  return v;
}
// A DECIMAL of mantissa / 10^scale; Dec(15, 1) is 1.5.
inline Value Dec(LONGLONG mantissa, BYTE scale) {
  Value v;
  v.vt = VT_DECIMAL;
  v.negative = mantissa < 0;
  v.u = mantissa < 0 ? 0 - static_cast<ULONGLONG>(mantissa) : static_cast<ULONGLONG>(mantissa);
  v.scale = scale;
  return v;
}
inline Value DecWide(bool negative, ULONG hi, ULONGLONG lo, BYTE scale) {
  Value v = Dec(0, scale);
  v.negative = negative;
  v.hi = hi;
  v.u = lo;
  return v;
}
inline Value Array(VARTYPE element, std::vector<Value> elements) {
  Value v;
  v.vt = VT_ARRAY | element;
  v.elements = std::move(elements);
  return v;
}
// A VARIANT with only its type set (for invalid types).
inline Value Typed(VARTYPE vt) {
  Value v;
  v.vt = vt;
  return v;
}

// Builds the VARIANT a Value describes; the caller clears it.
void MakeVariant(const Value& value, VARIANT* out);
// Whether `actual` holds exactly the value `expected` describes (DECIMALs are
// compared by value, so 1.5 and 1.50 are equal).
bool SameValue(const Value& expected, const VARIANT& actual);
bool SameVariant(const VARIANT& a, const VARIANT& b);
std::string Describe(const VARIANT& v);
std::string Describe(const Value& v);

}  // namespace orv::test
