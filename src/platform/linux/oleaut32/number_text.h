// Numbers as en-US text, the way the automation conversions write and read
// them: R8 with up to 15 significant digits and R4 with up to 7 (E notation
// outside that), currency and decimals with exactly their digits, and parsing
// of signs, parentheses, "$", "," grouping, exponents and &H/&O forms.
#pragma once

#include <string>

#include "orvane/platform.h"

namespace orv::platform {

using u128 = unsigned __int128;

std::u16string FormatReal(double value, int significantDigits);
std::u16string FormatInteger(bool negative, u128 magnitude);
// magnitude / 10^scale, without trailing zeros in the fraction.
std::u16string FormatScaled(bool negative, u128 magnitude, int scale);

struct NumberText {
  bool negative = false;
  bool radix = false;  // an &H or &O form; `bits` holds the value
  ULONGLONG bits = 0;
  bool tooLarge = false;  // an &H or &O form beyond 64 bits: a number, but out of every range
  std::string digits;     // significant decimal digits, no leading or trailing zeros
  int exponent = 0;       // value = digits * 10^exponent
  bool IsZero() const { return radix ? bits == 0 : digits.empty(); }
  bool IsIntegral() const { return radix || exponent >= 0; }
};

// Parses en-US number text; false when the text is not a number.
bool ParseNumberText(const OLECHAR* text, size_t length, NumberText* out);

// The nearest double to a parsed decimal number (infinite when out of range).
double NumberTextToDouble(const NumberText& number);

// The digits of `value` rounded to `significantDigits`, as NumberText.
NumberText RealToDigits(double value, int significantDigits);

}  // namespace orv::platform
