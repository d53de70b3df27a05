// The registry store's file format, version 1: UTF-8 text, one record a line,
// every line ending in '\n'.
//
//   orvane-registry 1
//   key HKEY_CLASSES_ROOT "CLSID" "{00000a12-...}"
//   value "" sz "Demo server\0"
//   value "AppID" sz "{00000a12-...}\0"
//   value "Count" dword hex:2a000000
//   end
//
// - The first line names the format and its version; the last line is "end",
//   so a file cut short at a line boundary is still recognised as damaged.
// - "key" names a root and the components of a path below it, each a quoted
//   string. Every key has its own line, after the line of its parent, so empty
//   keys are kept; a root's line appears only when it has values of its own.
// - "value" lines belong to the key line above them: the value's name (""
//   for the default value), its type (none, sz, expand_sz, binary, dword,
//   dword_big_endian, link, multi_sz, qword, or a decimal number), and its
//   data exactly as stored: either a quoted string of UTF-16 code units (used
//   for the string types when the byte count is even; the terminating zero
//   written as \0 when it was stored) or "hex:" and the bytes in hexadecimal.
// - Quoted strings hold UTF-16 text as UTF-8 (surrogate pairs as the 4-byte
//   form of their code point). Escapes: \\ \" \0 \t \n \r, and \uXXXX for
//   exactly one UTF-16 code unit (other control characters, DEL, unpaired
//   surrogates). Raw control characters and ill-formed UTF-8 are errors.
//
// Anything else - an unknown record, a duplicate key or value, a key before
// its parent, text after "end" - makes the whole file unreadable: it is never
// repaired or partly used.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/advapi32/registry_tree.h"

namespace orv::platform::registry {

constexpr int kStoreFormatVersion = 1;

enum class ParseStatus {
  ok,
  not_a_store,          // no "orvane-registry" header
  unsupported_version,  // a header with a version this build does not read
  malformed,            // damaged or truncated content
};

ParseStatus ParseStore(std::string_view text, RegTree* tree);
std::string SerialiseStore(const RegTree& tree);

}  // namespace orv::platform::registry
