#include "server/browse_position.h"

namespace orv {

WStringView ShortName(const CProcessTag& node, WCHAR qualifier, WString& scratch) {
  const NameText ownText = node.name.text();
  const WStringView own = ownText.view();
  const size_t last = own.rfind(qualifier);
  // A tag's own text follows its parent's item ID after the separator it
  // was made with; while that is the qualifier, the text is the short name.
  // Else (the qualifier changed since) the short name may reach into the
  // parent's part of the ID.
  if (last == WStringView::npos && node.isTag() && node.name.joined() && node.name.separator() != qualifier) {
    scratch = node.itemId();
  } else {
    scratch.assign(last == WStringView::npos ? own : own.substr(last + 1));
    return scratch;
  }
  const WStringView id(scratch);
  const size_t cut = id.rfind(qualifier);
  return cut == WStringView::npos ? id : id.substr(cut + 1);
}

const CProcessTag* ChildByShortName(const CProcessTag& parent, WStringView name, WCHAR qualifier) {
  const CProcessTag* leaf = nullptr;
  WString scratch;
  for (const auto& child : parent.children()) {
    if (ShortName(*child, qualifier, scratch) != name) continue;
    if (!child->children().empty()) return child.get();
    if (leaf == nullptr) leaf = child.get();
  }
  return leaf;
}

const CProcessTag* FindNode(const CProcessTag& root, WStringView path, WCHAR qualifier) {
  const CProcessTag* node = &root;
  for (WStringView component : SplitItemId(path, qualifier)) {
    node = ChildByShortName(*node, component, qualifier);
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool IsHierarchical(const CProcessTag& root) {
  for (const auto& child : root.children()) {
    if (!child->children().empty()) return true;
  }
  return false;
}

const CProcessTag* BrowsePosition::resolve(const CProcessTag& root, WCHAR qualifier) const {
  const CProcessTag* node = &root;
  for (const WString& name : names_) {
    node = ChildByShortName(*node, name, qualifier);
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool BrowsePosition::moveUp() {
  if (names_.empty()) return false;
  names_.pop_back();
  return true;
}

bool BrowsePosition::moveDown(const CProcessTag& root, WStringView name, WCHAR qualifier) {
  // A full item ID works too: Area1.Line2 is cut to Line2.
  const size_t last = name.rfind(qualifier);
  if (last != WStringView::npos) name.remove_prefix(last + 1);
  // The child is looked for under the node itself, not by joining the names
  // and splitting them again: an empty name then enters only a branch whose
  // component is empty, and never stays at the node as if it had moved.
  const CProcessTag* here = resolve(root, qualifier);
  if (here == nullptr || ChildByShortName(*here, name, qualifier) == nullptr) return false;
  names_.emplace_back(name);
  return true;
}

bool BrowsePosition::moveTo(const CProcessTag& root, WStringView path, WCHAR qualifier) {
  if (FindNode(root, path, qualifier) == nullptr) return false;
  // Built aside, so that a failed allocation leaves the old position whole.
  std::vector<WString> names;
  for (WStringView component : SplitItemId(path, qualifier)) names.emplace_back(component);
  names_ = std::move(names);
  return true;
}

WString BrowsePosition::joined(WCHAR qualifier) const {
  WString text;
  for (const WString& name : names_) {
    // Compared by address, not text: two levels may share a name, and A below A must give A.A.
    if (&name != &names_.front()) text.push_back(qualifier);
    text += name;
  }
  return text;
}

WString BrowsePosition::itemIdOf(WStringView name, WCHAR qualifier) const {
  // Without this case Temp at the root would become .Temp.
  if (names_.empty()) return WString(name);
  WString id = joined(qualifier);
  id.push_back(qualifier);
  id.append(name);
  return id;
}

}  // namespace orv
