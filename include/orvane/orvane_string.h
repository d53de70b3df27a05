// OrvaneString: the string object of the Orvane host API.
//
// Every host function that takes text comes in two forms: the A form takes a
// pointer to a zero-terminated UTF-16 string, and the unsuffixed form takes an
// OrvaneString. An OrvaneString is a borrowed view: a pointer to UTF-16 code
// units and their count, passed by value. The library reads it during the call
// only and copies whatever it keeps, so the caller may free or reuse the text
// as soon as the call returns. No allocation crosses the library boundary.
//
// Rules:
//   - `length` counts code units, without any terminator; the text need not be
//     zero-terminated.
//   - A null `text` is the empty string, whatever `length` says.
//   - A zero code unit inside the first `length` units ends the text there,
//     exactly as it would end the A form's string.
//
// ABI: a plain C structure of one pointer and one pointer-sized count, laid
// out and passed as the platform's C calling convention passes such a
// structure. It will not change; a different string type would get a
// different name.
#pragma once

#include "orvane/orvane_api.h"
#include "orvane/platform.h"

typedef struct OrvaneString {
  const WCHAR* text;
  SIZE_T length;
} OrvaneString;

// A view of a zero-terminated string (null gives the empty string).
ORVANE_INLINE OrvaneString OrvaneStringFrom(const WCHAR* text) {
  OrvaneString s;
  s.text = text;
  s.length = 0;
  if (text != 0) {
    while (text[s.length] != 0) ++s.length;
  }
  return s;
}

// A view of `length` code units starting at `text`.
ORVANE_INLINE OrvaneString OrvaneStringOfLength(const WCHAR* text, SIZE_T length) {
  OrvaneString s;
  s.text = text;
  s.length = length;
  return s;
}
