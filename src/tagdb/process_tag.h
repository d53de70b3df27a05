// The tag database (src/tagdb/) owns the address space: the tag records, the
// branch tree built from delimited item IDs, the tag handles, the name hash
// and lookup by item ID. It is data only: it calls the platform layer
// (src/platform/, "orvane/platform.h") and nothing else, and knows nothing of
// the library state. Client items follow a tag through tagdb/tag_observers.h.
//
// This header: the record of one node of the address space and of one extra
// property. Every node, root, branch or tag, is a CProcessTag. Every field is
// read and written with the global lock held.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvane/platform.h"
#include "platform/system_clock.h"
#include "tagdb/stored_value.h"
#include "tagdb/tag_name.h"
#include "tagdb/tag_observers.h"

namespace orv {

using WString = std::basic_string<WCHAR>;

// OPC quality words and access rights the tag database itself uses.
constexpr WORD kQualityGood = 0x00C0;
constexpr WORD kQualityUncertain = 0x0040;
constexpr WORD kQualityBad = 0x0000;
constexpr DWORD kAccessReadable = 1;
constexpr DWORD kAccessWriteable = 2;

// The handle of the root node and of branch nodes, and CreateTag's failure result.
constexpr DWORD kNoTagHandle = 0xFFFFFFFF;

// Property IDs 1 to 6 are the standard OPC properties, read from the record's
// own fields; host properties start at 7.
constexpr DWORD kFirstHostPropertyId = 7;

// One limit-alarm slot: slots 1 to 4 are low-low, low, high and high-high.
struct AlarmLimit {
  FLOAT limit;
  LONG enabled;
  DWORD severity;
};
constexpr int kAlarmSlots = 4;

// A tag's limit alarms: the four limits, the alarm state and the time it was
// entered. Most tags never have a limit set, so the record keeps these out of
// line and only once one is set; until then it reads the defaults below.
struct TagLimits {
  // Limits 0, 0, 100, 100, all disabled, severity 200; state 0.
  TagLimits();
  bool anyEnabled() const;

  AlarmLimit limits[kAlarmSlots];
  LONG state = 0;  // 0 none, 1 low-low, 2 low, 3 high, 4 high-high
  FILETIME time{};
};

// An extra property of a tag, reported to clients through the item properties.
class CTagProperty {
 public:
  CTagProperty(DWORD propertyId, WString text);
  // Releases the value: destroy a property only where foreign code may run
  // (see tagdb/stored_value.h).
  ~CTagProperty();
  CTagProperty(const CTagProperty&) = delete;
  CTagProperty& operator=(const CTagProperty&) = delete;

  DWORD id;
  WString description;
  VARIANT value;  // owned
};

using TagProperties = std::vector<std::unique_ptr<CTagProperty>>;

class CProcessTag;
class TagHandleTable;

// Destroys a node of the address space wherever it was allocated: a tag's
// record lives in the handle table's storage (tagdb/tag_handles.h), any
// other node on the heap. Implicit from std::default_delete, so a node made
// with std::make_unique can join a tree.
struct NodeDelete {
  NodeDelete() noexcept = default;
  NodeDelete(std::default_delete<CProcessTag>) noexcept {}  // NOLINT(google-explicit-constructor)
  void operator()(CProcessTag* node) const noexcept;
};
// An owned node of the address space.
using NodePtr = std::unique_ptr<CProcessTag, NodeDelete>;

// The rarely used parts of a record, allocated when one is first set: most
// tags never have limit alarms, host properties or children, while every
// branch has children (and there are few branches).
struct TagExtras {
  TagLimits alarms;
  TagProperties properties;       // insertion order
  std::vector<NodePtr> children;  // insertion order
};

class CProcessTag {
 public:
  // A record with the initial values: VT_R4 0.0, quality uncertain, readable,
  // no handle, alarm limits 0, 0, 100, 100 all disabled with severity 200,
  // timestamp the current UTC time.
  CProcessTag();
  // Destroys the value, then the whole subtree, then the properties. The
  // subtree is taken apart without recursion and without allocating, so no
  // tree depth can exhaust the stack. Releasing the values can run foreign
  // code: a record leaves the tree first and is destroyed after the global
  // lock is released (AddressSpace::removeTag).
  ~CProcessTag();
  CProcessTag(const CProcessTag&) = delete;
  CProcessTag& operator=(const CProcessTag&) = delete;

  bool isTag() const { return handle != kNoTagHandle; }

  // The limit alarms (the defaults while none was ever set).
  const TagLimits& limitAlarms() const;
  // The limit alarms for changing them; the first call allocates the
  // record's extras and throws std::bad_alloc, with the tag unchanged, when
  // memory runs out.
  TagLimits& editLimitAlarms();
  // True when an update must evaluate the alarms: a limit is enabled, or the
  // tag is still in an alarm state (its limits were disabled since, and it
  // returns to normal on its next update). One test when no limit was ever set.
  bool hasEnabledLimit() const {
    return extras_ != nullptr && (extras_->alarms.state != 0 || extras_->alarms.anyEnabled());
  }

  // The child nodes in insertion order; removal closes the list up. Most
  // tags have none, and the list is kept with the extras once a node has had one.
  const std::vector<NodePtr>& children() const;
  // The children for changing them; the first call allocates the extras and
  // throws std::bad_alloc, with the node unchanged, when memory runs out.
  std::vector<NodePtr>& editChildren();

  // A tag: its full item ID exactly as created. A branch: its path, the
  // components from the top joined by the qualifier each was created with.
  // Built from the names along the path.
  WString itemId() const;
  // Appends itemId() to `out` (a listing fills one buffer name after name).
  void appendItemId(WString& out) const;
  // True when itemId() is `text` exactly.
  bool itemIdEquals(std::basic_string_view<WCHAR> text) const;
  // True when `text` is itemId(), part by part as `same(a, b)` compares two
  // views of equal length. Allocates nothing.
  template <typename Same>
  bool itemIdIs(std::basic_string_view<WCHAR> text, Same same) const;
  // Calls `visit(part)` for the parts of itemId() in order: the topmost
  // text, then each separator and text below it. Allocates nothing.
  template <typename Visit>
  void forEachItemIdPart(Visit visit) const;

  // The host's properties, in insertion order (none while none was set).
  const TagProperties& properties() const;

  // Replaces (in place) or appends the property `propertyId`; a replaced
  // value moves to `replaced`, to be released after the global lock. False
  // for IDs 0 to 6, for a value that is refused or cannot be copied, and when
  // memory runs out; the tag is then unchanged.
  bool setProperty(DWORD propertyId, const WCHAR* text, const VARIANT& newValue, ScopedVariant& replaced);
  const CTagProperty* findProperty(DWORD propertyId) const;

  // What every update touches comes first, in the record's first 64 bytes,
  // so that an update by handle costs one or two cache lines of the record.
 private:
  // Limit alarms, properties and children; null while none was ever set.
  // Declared first, so it is destroyed last, after the value and the subtree.
  std::unique_ptr<TagExtras> extras_;

 public:
  VARIANT value;  // owned; takes the type of the last value stored
  FILETIME timestamp;
  WORD quality = kQualityUncertain;
  DWORD accessRights = kAccessReadable;
  DWORD handle = kNoTagHandle;
  LONG enabled = 1;  // 0 while the host has suspended the tag
  // The client items that follow this tag's updates.
  TagObserverList observers;
  LONG itemRefCount = 0;  // client items that refer to this tag

 private:
  friend class ChildIndex;
  friend class TagHandleTable;
  friend struct NodeDelete;
  // The children are in the address space's branch index
  // (tagdb/child_index.h); placed where the record has room to spare.
  mutable bool childrenIndexed_ = false;
  // The record lives in the handle table's storage (a tag's), not on the heap.
  bool inTable_ = false;

 public:
  // The node's own text: a branch's component; a tag's item ID, or only
  // what follows its parent's when it starts with that (see itemId). The
  // root's is empty.
  TagName name;
  CProcessTag* parent = nullptr;
};

template <typename Visit>
void CProcessTag::forEachItemIdPart(Visit visit) const {
  // The path is walked up once per level rather than kept in a list, so
  // that no depth needs memory; paths are a few levels deep.
  size_t depth = 1;
  for (const CProcessTag* at = this; at->name.joined() && at->parent != nullptr; at = at->parent) ++depth;
  for (size_t level = depth; level-- > 0;) {
    const CProcessTag* at = this;
    for (size_t up = 0; up < level; ++up) at = at->parent;
    if (level + 1 != depth) {
      const WCHAR separator = at->name.separator();
      visit(std::basic_string_view<WCHAR>(&separator, 1));
    }
    visit(at->name.text().view());
  }
}

template <typename Same>
bool CProcessTag::itemIdIs(std::basic_string_view<WCHAR> text, Same same) const {
  // From the end: the node's own text, its separator, the parent's text...
  for (const CProcessTag* at = this;;) {
    const NameText ownText = at->name.text();
    const std::basic_string_view<WCHAR> own = ownText.view();
    if (text.size() < own.size() || !same(text.substr(text.size() - own.size()), own)) return false;
    text.remove_suffix(own.size());
    if (!at->name.joined() || at->parent == nullptr) return text.empty();
    const WCHAR separator = at->name.separator();
    if (text.empty() || !same(text.substr(text.size() - 1), std::basic_string_view<WCHAR>(&separator, 1)))
      return false;
    text.remove_suffix(1);
    at = at->parent;
  }
}

// The current time in UTC, at the resolution of the system's clock tick
// (platform/system_clock.h): every timestamp the library makes comes from it.
inline FILETIME CurrentFileTime() {
  return platform::TickSystemTime();
}

}  // namespace orv
