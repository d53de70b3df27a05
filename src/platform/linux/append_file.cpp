/*
 * Opens a file for appending by a UTF-16 path, which Utf8 turns into the byte string fopen takes.
 * A null path, an exception or a failed open all come back as null.
 */
#include "platform/append_file.h"

#include <string>

namespace orv {
namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) {
    char32_t c = *text;
    // At the last unit text[1] is the terminator, which fails the low-surrogate range, so the
    // lookahead stays inside the string.
    if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[1]) - 0xDC00);
      ++text;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::FILE* OpenForAppend(const WCHAR* path) noexcept {
  if (path == nullptr) return nullptr;
  // Growing the string can throw, and an exception leaving a noexcept function would end the
  // process.
  try {
    return std::fopen(Utf8(path).c_str(), "a");
  } catch (...) {
    return nullptr;
  }
}

}  // namespace orv
