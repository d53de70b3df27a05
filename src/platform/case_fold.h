// The one case folding of Orvane, the same on every platform: tag names,
// registry key and value names (Linux store), clipboard-format and
// window-class names all ignore letter case by folding both sides with it.
// Each code unit is folded to upper case on its own: ASCII, Latin-1, Latin
// Extended-A, Greek (accented letters and final sigma included) and
// Cyrillic letters; every other unit, surrogates included, stays as it is.
#pragma once

#include <string>
#include <string_view>

#include "orvane/platform.h"

namespace orv {

WCHAR FoldCaseBeyondAscii(WCHAR c);

inline WCHAR FoldCase(WCHAR c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 32) : c;
  return FoldCaseBeyondAscii(c);
}

// `text` with every unit folded.
std::basic_string<WCHAR> FoldText(std::basic_string_view<WCHAR> text);

}  // namespace orv
