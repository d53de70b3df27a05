/*
 * Splits and joins item IDs at the qualifier and compares names with letter case folded, which is
 * also how a node is matched to a searched name.
 */
#include "tagdb/tag_names.h"

#include <algorithm>

namespace orv {

std::vector<WStringView> SplitItemId(WStringView name, WCHAR qualifier) {
  std::vector<WStringView> components;
  // One more than the qualifier count is the upper bound, so push_back never reallocates: "A."
  // reserves two and fills one.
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

bool EqualsIgnoringCase(WStringView a, WStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folding is skipped for units that are already equal.
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool KeyMatches(const CProcessTag& node, WStringView name) {
  // The temporary from text() lives until the comparison returns, so its view stays valid.
  if (!node.isTag()) return EqualsIgnoringCase(node.name.text(), name);
  return node.itemIdIs(name, EqualsIgnoringCase);
}

}  // namespace orv
