// The two boundaries of the library: the exported host functions and the
// COM methods. Nothing thrown inside the library crosses either. An
// allocation failure (the only exception library code lets escape) becomes
// the host function's failure result, or E_OUTOFMEMORY from a COM method.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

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

// The most elements one COM call may name with a count of caller-supplied
// elements (items, handles, values, property IDs, conditions, ...). In
// process nothing can check that a caller's array is as long as its count
// says, and no client means a count beyond this one: a call with a larger
// count is refused with E_INVALIDARG before any of its arrays is read and
// before any result is allocated, so neither a lying count nor an absurd one
// can make the library read past an array or size a result by it.
constexpr DWORD kMaxCountPerCall = 1'000'000;

// A count of caller-supplied elements and the arrays that hold them: true
// when the count is at most kMaxCountPerCall and, when it names any element,
// every array is given. (Whether a count of 0 is allowed is each method's
// own rule.)
template <typename... Arrays>
bool CountedArraysGiven(DWORD count, const Arrays*... arrays) {
  return count <= kMaxCountPerCall && (count == 0 || ((arrays != nullptr) && ...));
}

// A COM method's out-pointers, cleared first: each one that is given gets
// its empty value (null, 0), so a failing call leaves nothing in them for
// the caller to free. True when every one is given; a method whose null
// out-pointer is an error returns that error (its contract says which) when
// this is false.
template <typename... Out>
bool ClearOutputs(Out*... outs) noexcept {
  ((outs != nullptr ? void(*outs = Out{}) : void()), ...);
  return ((outs != nullptr) && ...);
}

// The value a client passed in an enumeration parameter, read as the integer
// it is: clients may send any value, also one the enumeration does not
// declare, and reading that through the enumeration type is undefined.
template <class Enum>
DWORD ValueOf(const Enum& parameter) {
  std::underlying_type_t<Enum> value;
  static_assert(sizeof value == sizeof parameter, "an enumeration is read whole");
  std::memcpy(&value, &parameter, sizeof value);
  return static_cast<DWORD>(value);
}

// True when a client's enumeration parameter holds one of the values
// first..last (its declared values, which are consecutive).
template <class Enum>
bool IsInRange(const Enum& parameter, Enum first, Enum last) {
  const DWORD value = ValueOf(parameter);
  return value >= static_cast<DWORD>(first) && value <= static_cast<DWORD>(last);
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
