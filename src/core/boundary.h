// The two boundaries of the library: the exported host functions and the
// COM methods. Nothing thrown inside the library crosses either. An
// allocation failure (the only exception library code lets escape) becomes
// the host function's failure result, or E_OUTOFMEMORY from a COM method.
#pragma once

#include <new>

#include "orvane/orvane_string.h"
#include "tagdb/process_tag.h"

namespace orv {

// Runs a COM method's body: an allocation failure is E_OUTOFMEMORY, anything
// else that escapes E_FAIL.
template <typename Body>
HRESULT ComBoundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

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
