// en-US number text for the automation conversions.
#include "platform/linux/oleaut32/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv::platform {

namespace {

// to_chars writes a lowercase exponent mark, so 1e+20 comes out as "1E+20".
std::u16string Widen(const char* begin, const char* end) {
  std::u16string out;
  for (const char* p = begin; p != end; ++p) out += static_cast<char16_t>(*p == 'e' ? 'E' : *p);
  return out;
}

bool IsSpace(OLECHAR c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsDigit(OLECHAR c) {
  return c >= '0' && c <= '9';
}

int HexValue(OLECHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "&H1F" / "&O17": the digits after the prefix, nothing but white space after.
bool ParseRadix(const OLECHAR* p, const OLECHAR* end, NumberText* out) {
  // The caller has already checked that p[1] is H or O in either case, so anything but H means
  // octal.
  const int radix = (p[1] == 'H' || p[1] == 'h') ? 16 : 8;
  p += 2;
  ULONGLONG value = 0;
  int count = 0;
  for (; p != end; ++p, ++count) {
    int digit = HexValue(*p);
    if (digit < 0 || digit >= radix) break;
    // Tested before the multiplication, which wraps past 64 bits. Parsing goes on, so the text
    // still counts as a number, but `bits` is then meaningless and callers must look at tooLarge.
    if (value > (~0ull - digit) / radix) out->tooLarge = true;
    value = value * radix + digit;
  }
  while (p != end && IsSpace(*p)) ++p;
  // Rejects a bare "&H", and "&O18", where the 8 ends the digit loop early.
  if (count == 0 || p != end) return false;
  out->radix = true;
  out->bits = value;
  return true;
}

// Removes leading zeros of the digit string and moves trailing ones into the exponent.
void Normalise(NumberText* out) {
  size_t first = out->digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out->digits.clear();
    // Zero gets exponent 0 so that "0.00" still counts as integral.
    out->exponent = 0;
    return;
  }
  out->digits.erase(0, first);
  size_t last = out->digits.find_last_not_of('0');
  // "12.50" arrives as digits "1250" with exponent -2; one trailing zero goes, leaving "125" and
  // -1.
  out->exponent += static_cast<int>(out->digits.size() - 1 - last);
  out->digits.erase(last + 1);
}

}  // namespace

std::u16string FormatReal(double value, int significantDigits) {
  if (value == 0) return u"0";  // also for -0
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
  return Widen(buffer, result.ptr);
}

std::u16string FormatInteger(bool negative, u128 magnitude) {
  return FormatScaled(negative, magnitude, 0);
}

std::u16string FormatScaled(bool negative, u128 magnitude, int scale) {
  std::u16string digits;
  // Runs at least once, so a magnitude of 0 yields "0" rather than an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), u'0');
  // Only a fraction may lose its zeros; at scale 0 the same loop would turn "100" into "1". With
  // scale 4, 5 is padded to "00005" and becomes "0.0005", while 20000 becomes "2.0000" and then
  // "2".
  if (scale > 0) {
    digits.insert(digits.end() - scale, u'.');
    while (digits.back() == u'0') digits.pop_back();
    if (digits.back() == u'.') digits.pop_back();
  }
  if (negative && digits != u"0") digits.insert(digits.begin(), u'-');
  return digits;
}

bool ParseNumberText(const OLECHAR* text, size_t length, NumberText* out) {
  *out = NumberText{};
  const OLECHAR* p = text;
  const OLECHAR* end = text + length;
  while (p != end && IsSpace(*p)) ++p;
  // Tested before any sign is read, so "-&H1F" is not a number and a radix result is not negative.
  if (end - p >= 2 && p[0] == '&' && (p[1] == 'H' || p[1] == 'h' || p[1] == 'O' || p[1] == 'o'))
    return ParseRadix(p, end, out);

  bool sign = false, paren = false, currency = false;
  for (;; ++p) {  // leading sign, "(" and "$" in any order
    if (p == end) return false;
    // A sign and a parenthesis exclude each other: "-(5)" stops here at "(" and fails for want of
    // a digit.
    if ((*p == '+' || *p == '-') && !sign && !paren) {
      sign = true;
      out->negative = *p == '-';
    } else if (*p == '(' && !paren && !sign) {
      paren = true;
    } else if (*p == '$' && !currency) {
      currency = true;
    } else {
      break;
    }
  }
  bool anyDigit = false, point = false;
  for (; p != end; ++p) {
    if (IsDigit(*p)) {
      anyDigit = true;
      out->digits += static_cast<char>(*p);
      // Digits are gathered without the point; each one after it lowers the exponent instead.
      if (point) --out->exponent;
    } else if (*p == ',' && anyDigit && !point) {
      // Grouping is accepted wherever it appears in the integer part.
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    if (p == end || !IsDigit(*p)) return false;
    long exponent = 0;
    // The cap keeps a long run of exponent digits from overflowing, and is already far outside the
    // range of a double.
    for (; p != end && IsDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 100000L);
    out->exponent += static_cast<int>(negativeExponent ? -exponent : exponent);
  }
  for (; p != end; ++p) {  // trailing "$", sign and ")"
    // The flags carry over from the prefix, so "5$" is accepted but "$5$" is not.
    if (*p == '$' && !currency) {
      currency = true;
    } else if ((*p == '+' || *p == '-') && !sign && !paren) {
      sign = true;
      out->negative = *p == '-';
    } else if (*p == ')' && paren) {
      // Marks the parenthesis as closed; an unclosed "(5" still has it set and fails the final
      // check.
      paren = false;
      out->negative = true;
    } else {
      break;
    }
  }
  while (p != end && IsSpace(*p)) ++p;
  if (p != end || paren) return false;
  Normalise(out);
  return true;
}

double NumberTextToDouble(const NumberText& number) {
  if (number.radix) return static_cast<double>(number.bits);
  // Zero text loses its sign here: "-0" gives plain 0.0.
  if (number.digits.empty()) return 0.0;
  // The text is built without a decimal point ("125e-1" for 12.5), so strtod does not depend on
  // the locale's separator.
  std::string text = (number.negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent);
  return std::strtod(text.c_str(), nullptr);  // correctly rounded; HUGE_VAL when out of range
}

NumberText RealToDigits(double value, int significantDigits) {
  NumberText out;
  // Infinity and NaN come back looking like zero, so callers must rule them out first, as
  // ToDecimal does.
  if (value == 0 || !std::isfinite(value)) return out;
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                              significantDigits - 1);
  const char* p = buffer;
  for (; p != result.ptr && *p != 'e'; ++p)
    if (*p != '.') out.digits += *p;
  int exponent = 0;
  // from_chars accepts a minus but not a plus, hence the skip.
  std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent);
  // Moves the point from after the first digit to after the last: 0.1 at 15 digits has exponent -1
  // - 14 = -15, which Normalise brings back to "1" and -1.
  out.exponent = exponent - (static_cast<int>(out.digits.size()) - 1);
  out.negative = value < 0;
  Normalise(&out);
  return out;
}

}  // namespace orv::platform
