/*
 * Opens a file for appending by a UTF-16 path: Utf8 joins surrogate pairs, AppendUtf8 encodes each
 * code point, and fopen gets the result.
 */
#include "platform/append_file.h"

#include <string>

#include "platform/linux/kernel32/utf8.h"

namespace orv {
namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const WCHAR* text) {
  using platform::IsHighSurrogate;
  using platform::IsLowSurrogate;
  std::string out;
  for (; *text != 0; ++text) {
    char32_t c = *text;
    if (IsHighSurrogate(c) && IsLowSurrogate(text[1])) {
      c = platform::CombineSurrogates(c, text[1]);
      // Steps over the low half, which the next pass would otherwise take as unpaired and turn
      // into an extra U+FFFD.
      ++text;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    platform::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::FILE* OpenForAppend(const WCHAR* path) noexcept {
  if (path == nullptr) return nullptr;
  try {
    return std::fopen(Utf8(path).c_str(), "a");
  } catch (...) {
    return nullptr;
  }
}

}  // namespace orv
