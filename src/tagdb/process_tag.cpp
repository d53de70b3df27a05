#include "tagdb/process_tag.h"

#include <utility>

namespace orv {

CTagProperty::CTagProperty(DWORD propertyId, WString text) : id(propertyId), description(std::move(text)) {
  VariantInit(&value);
}

CTagProperty::~CTagProperty() {
  VariantClear(&value);
}

TagLimits::TagLimits() : limits{{0.0f, 0, 200}, {0.0f, 0, 200}, {100.0f, 0, 200}, {100.0f, 0, 200}} {}

bool TagLimits::anyEnabled() const {
  for (const AlarmLimit& limit : limits) {
    if (limit.enabled != 0) return true;
  }
  return false;
}

const TagLimits& CProcessTag::limitAlarms() const {
  static const TagLimits kDefaults;
  return extras_ != nullptr ? extras_->alarms : kDefaults;
}

TagLimits& CProcessTag::editLimitAlarms() {
  if (extras_ == nullptr) extras_ = std::make_unique<TagExtras>();
  return extras_->alarms;
}

const std::vector<NodePtr>& CProcessTag::children() const {
  static const std::vector<NodePtr> kNone;
  return extras_ != nullptr ? extras_->children : kNone;
}

std::vector<NodePtr>& CProcessTag::editChildren() {
  if (extras_ == nullptr) extras_ = std::make_unique<TagExtras>();
  return extras_->children;
}

WString CProcessTag::itemId() const {
  WString id;
  appendItemId(id);
  return id;
}

void CProcessTag::appendItemId(WString& out) const {
  // The nodes of the path in one walk up, when it is no deeper than most
  // are; a deeper one takes the walk per level.
  constexpr size_t kNearLevels = 16;
  const CProcessTag* path[kNearLevels];
  size_t levels = 0;
  size_t length = 0;
  for (const CProcessTag* at = this;; at = at->parent) {
    if (levels == kNearLevels) {
      forEachItemIdPart([&](std::basic_string_view<WCHAR> part) { out.append(part); });
      return;
    }
    path[levels++] = at;
    length += at->name.size();
    if (!at->name.joined() || at->parent == nullptr) break;
    ++length;  // the separator
  }
  out.reserve(out.size() + length);
  for (size_t level = levels; level-- > 0;) {
    if (level + 1 != levels) out.push_back(path[level]->name.separator());
    path[level]->name.appendTo(out);
  }
}

bool CProcessTag::itemIdEquals(std::basic_string_view<WCHAR> text) const {
  return itemIdIs(text,
                  [](std::basic_string_view<WCHAR> a, std::basic_string_view<WCHAR> b) { return a == b; });
}

const TagProperties& CProcessTag::properties() const {
  static const TagProperties kNone;
  return extras_ != nullptr ? extras_->properties : kNone;
}

CProcessTag::CProcessTag() : timestamp(CurrentFileTime()) {
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = 0.0f;
}

CProcessTag::~CProcessTag() {
  // Items that followed this tag keep their last cache and no longer refer to it.
  observers.detachAllRemoved(*this);
  VariantClear(&value);
  // Take the subtree apart from the bottom: go down to a node without
  // children, destroy it from its parent, go back up, repeat. A node is only
  // ever destroyed once it has no children, so destruction never recurses and
  // needs no memory of its own, however deep the tree.
  CProcessTag* node = this;
  for (;;) {
    if (!node->children().empty()) {
      CProcessTag* child = node->children().back().get();
      child->parent = node;
      node = child;
      continue;
    }
    if (node == this) break;
    CProcessTag* up = node->parent;
    up->extras_->children.pop_back();
    node = up;
  }
}

const CTagProperty* CProcessTag::findProperty(DWORD propertyId) const {
  for (const auto& property : properties()) {
    if (property->id == propertyId) return property.get();
  }
  return nullptr;
}

bool CProcessTag::setProperty(DWORD propertyId, const WCHAR* text, const VARIANT& newValue,
                              ScopedVariant& replaced) {
  if (propertyId < kFirstHostPropertyId) return false;
  // Everything that can fail is done before the tag changes.
  WString description = text != nullptr ? WString(text) : WString();
  if (extras_ == nullptr) extras_ = std::make_unique<TagExtras>();
  TagProperties& properties = extras_->properties;
  for (auto& property : properties) {
    if (property->id != propertyId) continue;
    if (!ReplaceValue(property->value, newValue, replaced)) return false;
    property->description.swap(description);  // the record keeps its position
    return true;
  }
  auto fresh = std::make_unique<CTagProperty>(propertyId, std::move(description));
  if (properties.size() == properties.capacity())
    properties.reserve(properties.empty() ? 4 : 2 * properties.size());
  ScopedVariant copy;
  if (!CopyStorableValue(newValue, copy)) return false;
  copy.swap(fresh->value);
  properties.push_back(std::move(fresh));
  return true;
}

}  // namespace orv
