// VARIANT values for the tag-database and host-API tests: an owning wrapper
// and a few constructors, so tests read as values rather than field stores.
#pragma once

#include <string>

#include "orvane/platform.h"

namespace orv::test {

class Value {
 public:
  Value() { VariantInit(&v_); }
  ~Value() { VariantClear(&v_); }
  Value(const Value& other) : Value() { VariantCopy(&v_, const_cast<VARIANT*>(&other.v_)); }
  Value& operator=(const Value&) = delete;

  static Value R4(float f) {
    Value v;
    v.v_.vt = VT_R4;
    v.v_.fltVal = f;
    return v;
  }
  static Value R8(double d) {
    Value v;
    v.v_.vt = VT_R8;
    v.v_.dblVal = d;
    return v;
  }
  static Value I4(LONG l) {
    Value v;
    v.v_.vt = VT_I4;
    v.v_.lVal = l;
    return v;
  }
  static Value I2(SHORT s) {
    Value v;
    v.v_.vt = VT_I2;
    v.v_.iVal = s;
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.v_.vt = VT_BOOL;
    v.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static Value Str(const WCHAR* s) {
    Value v;
    v.v_.vt = VT_BSTR;
    v.v_.bstrVal = SysAllocString(s);
    return v;
  }

  const VARIANT& get() const { return v_; }
  VARIANT& get() { return v_; }
  VARIANT* out() { return &v_; }
  // A bitwise copy, as a by-value VARIANT argument is passed.
  VARIANT arg() const { return v_; }
  VARTYPE vt() const { return v_.vt; }

 private:
  VARIANT v_;
};

inline std::basic_string<WCHAR> BstrText(const VARIANT& v) {
  return v.vt == VT_BSTR && v.bstrVal != nullptr ? std::basic_string<WCHAR>(v.bstrVal)
                                                 : std::basic_string<WCHAR>();
}

}  // namespace orv::test
