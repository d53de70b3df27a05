// Shared pieces of the tag-database benchmarks: the names of a three-level
// plant tree, the heap in use (for bytes per tag), a clean library state, and
// the plain std::unordered_map that the tag database is compared with.
#pragma once

#include <malloc.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/library_state.h"
#include "orvane/orvane.h"

namespace orv::bench {

using WString = std::basic_string<WCHAR>;

// "Area042.Unit007.Signal013": `areas` x `units` x `signals` names.
inline std::vector<WString> TreeNames(int areas, int units, int signals) {
  std::vector<WString> names;
  names.reserve(static_cast<size_t>(areas) * units * signals);
  char text[64];
  for (int a = 0; a < areas; ++a) {
    for (int u = 0; u < units; ++u) {
      for (int s = 0; s < signals; ++s) {
        std::snprintf(text, sizeof text, "Area%03d.Unit%03d.Signal%03d", a, u, s);
        WString name;
        for (const char* c = text; *c != 0; ++c) name.push_back(static_cast<WCHAR>(*c));
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

// Names for `count` tags spread over the three levels (100 signals per unit,
// 100 units per area, as many areas as needed).
inline std::vector<WString> TreeNamesFor(int count) {
  std::vector<WString> names = TreeNames((count + 9999) / 10000, 100, 100);
  names.resize(static_cast<size_t>(count));
  return names;
}

// Bytes of heap in use.
inline size_t HeapInUse() {
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

// Empties the address space and switches hashing off.
inline void ClearLibrary() {
  orv::LibraryState& state = orv::Library();
  orv::LockGuard guard(state.lock);
  state.addressSpace.clear();
}

inline VARIANT R8(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// What a plain map from name to record holds for one tag.
struct MapRecord {
  VARIANT value;
  FILETIME timestamp;
  WORD quality;
  DWORD accessRights;
};

struct WStringHash {
  size_t operator()(const WString& s) const noexcept {
    size_t h = 1469598103934665603ull;  // FNV-1a over the code units
    for (WCHAR c : s) h = (h ^ static_cast<size_t>(c)) * 1099511628211ull;
    return h;
  }
};

using PlainMap = std::unordered_map<WString, MapRecord, WStringHash>;

}  // namespace orv::bench
