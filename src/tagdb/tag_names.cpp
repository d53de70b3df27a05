#include "tagdb/tag_names.h"

#include <algorithm>

namespace orv {

std::vector<WStringView> SplitItemId(WStringView name, WCHAR qualifier) {
  std::vector<WStringView> components;
  components.reserve(1 + static_cast<size_t>(std::count(name.begin(), name.end(), qualifier)));
  while (!name.empty()) {
    const size_t at = name.find(qualifier);
    if (at == WStringView::npos) {
      components.push_back(name);
      break;
    }
    components.push_back(name.substr(0, at));
    name.remove_prefix(at + 1);  // an empty remainder ends the name
  }
  return components;
}

WString JoinItemId(WStringView path, WStringView itemId, WCHAR qualifier) {
  WString full;
  full.reserve(path.size() + 1 + itemId.size());
  full.append(path);
  if (!path.empty() && path.back() != qualifier) full.push_back(qualifier);
  full.append(itemId);
  return full;
}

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
    const bool evenIsLower = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
    if (oddIsLower && (u & 1) != 0 && u != 0x131) return static_cast<WCHAR>(u - 1);
    if (evenIsLower && (u & 1) == 0) return static_cast<WCHAR>(u - 1);
    return c;
  }
  if (u >= 0x3AC && u <= 0x3CE) {  // Greek
    if (u == 0x3AC) return static_cast<WCHAR>(0x386);
    if (u >= 0x3AD && u <= 0x3AF) return static_cast<WCHAR>(u - 37);
    if (u == 0x3C2) return static_cast<WCHAR>(0x3A3);  // final sigma
    if (u >= 0x3B1 && u <= 0x3CB) return static_cast<WCHAR>(u - 32);
    if (u == 0x3CC) return static_cast<WCHAR>(0x38C);
    if (u >= 0x3CD) return static_cast<WCHAR>(u - 63);
    return c;
  }
  if (u >= 0x430 && u <= 0x44F) return static_cast<WCHAR>(u - 32);  // Cyrillic
  if (u >= 0x450 && u <= 0x45F) return static_cast<WCHAR>(u - 80);
  return c;
}

bool EqualsIgnoringCase(WStringView a, WStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace orv
