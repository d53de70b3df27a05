// The C boundary of the host functions: nothing thrown inside the library
// crosses it. An allocation failure (the only exception library code lets
// escape) becomes the function's failure result.
#pragma once

#include "orvane/orvane_string.h"
#include "tagdb/process_tag.h"

namespace orv {

template <typename Result, typename Body>
Result AtBoundary(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void AtBoundary(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// The text of a zero-terminated wide string; null is the empty string.
inline WString TextOf(const WCHAR* text) {
  return text != nullptr ? WString(text) : WString();
}

// The text of a string object, up to its length or its first zero code unit,
// whichever comes first; a null pointer is the empty string.
inline WString TextOf(OrvaneString s) {
  WString text;
  if (s.text == nullptr) return text;
  SIZE_T n = 0;
  while (n < s.length && s.text[n] != 0) ++n;
  text.assign(s.text, n);
  return text;
}

}  // namespace orv
