/*
 * Folds one UTF-16 unit at a time by testing block ranges in ascending order, so folded text keeps
 * its length.
 */
#include "platform/case_fold.h"

namespace orv {

WCHAR FoldCaseBeyondAscii(WCHAR c) {
  const unsigned u = static_cast<unsigned>(c);
  if (u < 0x100) {
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<WCHAR>(u - 32);
    if (u == 0xFF) return static_cast<WCHAR>(0x178);
    return c;
  }
  if (u < 0x180) {
    // Latin Extended-A: upper and lower case alternate.
    const bool oddIsLower = (u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177);
    // Here the capitals are odd: 0x13A folds to 0x139.
    const bool evenIsLower = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
    // Dotless i (0x131) is excluded because u - 1 would give 0x130, the dotted capital I.
    if (oddIsLower && (u & 1) != 0 && u != 0x131) return static_cast<WCHAR>(u - 1);
    if (evenIsLower && (u & 1) == 0) return static_cast<WCHAR>(u - 1);
    return c;
  }
  if (u >= 0x3AC && u <= 0x3CE) {  // Greek
    if (u == 0x3AC) return static_cast<WCHAR>(0x386);
    if (u >= 0x3AD && u <= 0x3AF) return static_cast<WCHAR>(u - 37);
    // Must come before the range test below, which would give 0x3A2, not a letter; 0x3C3 also
    // folds to 0x3A3.
    if (u == 0x3C2) return static_cast<WCHAR>(0x3A3);  // final sigma
    if (u >= 0x3B1 && u <= 0x3CB) return static_cast<WCHAR>(u - 32);
    if (u == 0x3CC) return static_cast<WCHAR>(0x38C);
    if (u >= 0x3CD) return static_cast<WCHAR>(u - 63);
    return c;
  }
  if (u >= 0x430 && u <= 0x44F) return static_cast<WCHAR>(u - 32);  // Cyrillic
  // Capitals sit 80 lower: 0x451 becomes 0x401.
  if (u >= 0x450 && u <= 0x45F) return static_cast<WCHAR>(u - 80);
  return c;
}

std::basic_string<WCHAR> FoldText(std::basic_string_view<WCHAR> text) {
  std::basic_string<WCHAR> folded(text);
  for (WCHAR& c : folded) c = FoldCase(c);
  return folded;
}

}  // namespace orv
