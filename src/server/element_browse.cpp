#include "server/element_browse.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/boundary.h"
#include "core/task_memory.h"
#include "groups/task_array.h"
#include "server/browse_position.h"
#include "server/item_property_access.h"
#include "tagdb/name_pattern.h"

namespace orv {

namespace {

// A name pattern of the call: none for a null or empty text.
struct ElementPatterns {
  std::optional<NamePattern> name;
  std::optional<NamePattern> vendor;

  bool accept(WStringView shortName) const {
    return (!name || name->matches(shortName)) && (!vendor || vendor->matches(shortName));
  }
};

std::optional<NamePattern> PatternOf(const WCHAR* text) {
  if (text == nullptr || text[0] == 0) return std::nullopt;
  return NamePattern(WStringView(text));
}

DWORD FlagsOf(const CProcessTag& node) {
  DWORD flags = 0;
  if (!node.children().empty()) flags |= OPC_BROWSE_HASCHILDREN;
  if (node.isTag()) flags |= OPC_BROWSE_ISITEM;
  return flags;
}

bool PassesKind(DWORD flags, DWORD filter) {
  switch (filter) {
    case OPC_BROWSE_FILTER_BRANCHES:
      return (flags & OPC_BROWSE_HASCHILDREN) != 0;
    case OPC_BROWSE_FILTER_ITEMS:
      return (flags & OPC_BROWSE_ISITEM) != 0;
    default:
      return true;
  }
}

}  // namespace

// A tag and a branch can share a short name (the tag A.B and the branch B
// that the tag A.B.C makes beside it): to a client that is one element, an
// item that has children, named by the tag's item ID. Only the branches that
// are no tags are looked up by name: a node whose children are all tags
// takes no map.
std::vector<ElementBrowser::Entry> ElementBrowser::ElementsBelow(const CProcessTag& node, WCHAR qualifier) {
  constexpr size_t kNotYet = SIZE_MAX;
  std::unordered_map<WString, size_t> branchAt;  // short name -> its entry, once made
  WString scratch;
  for (const auto& child : node.children()) {
    if (!child->isTag()) branchAt.emplace(ShortName(*child, qualifier, scratch), kNotYet);
  }
  std::vector<Entry> entries;
  entries.reserve(node.children().size());
  for (const auto& child : node.children()) {
    const WStringView name = ShortName(*child, qualifier, scratch);
    const auto twin = branchAt.empty() ? branchAt.end() : branchAt.find(WString(name));
    if (twin == branchAt.end()) {
      entries.push_back(Entry{WString(name), child->handle, FlagsOf(*child)});
      continue;
    }
    if (twin->second == kNotYet) {
      twin->second = entries.size();
      entries.push_back(Entry{WString(name), kNoTagHandle, 0});
    }
    Entry& entry = entries[twin->second];
    entry.flags |= FlagsOf(*child);
    if (child->isTag()) entry.handle = child->handle;
  }
  return entries;
}

// The node of the listing and the names of its branches that are no tags,
// found once per page and only when the page has such a branch.
class ElementBrowser::PageNodes {
 public:
  PageNodes(const AddressSpace& space, const WString& branch) : space_(space), branch_(branch) {}

  // The tag or branch `entry` leads to now, or null when it is gone.
  const CProcessTag* find(const Entry& entry) {
    if (entry.handle != kNoTagHandle) return space_.resolve(entry.handle);
    if (!indexed_) index();
    const auto found = branches_.find(entry.name);
    return found != branches_.end() ? found->second : nullptr;
  }

 private:
  void index() {
    indexed_ = true;
    const WCHAR qualifier = space_.qualifierChar();
    const CProcessTag* node = branch_.empty() ? &space_.root() : FindNode(space_.root(), branch_, qualifier);
    if (node == nullptr) return;
    WString scratch;
    for (const auto& child : node->children()) {
      if (!child->isTag()) branches_.emplace(ShortName(*child, qualifier, scratch), child.get());
    }
  }

  const AddressSpace& space_;
  const WString& branch_;
  bool indexed_ = false;
  std::unordered_map<WString, const CProcessTag*> branches_;
};

namespace {

// The item ID of an element below the node `parentId` names: a tag's own
// name (its full item ID), else the parent's ID, the qualifier and the
// branch's short name.
WString ItemIdOf(const WString& shortName, const CProcessTag& node, const WString& parentId,
                 WCHAR qualifier) {
  if (node.isTag()) return node.itemId();
  if (parentId.empty()) return shortName;
  WString id = parentId;
  id.push_back(qualifier);
  id.append(shortName);
  return id;
}

// How many elements one page may hold: the client's limit, and no more
// elements, nor property entries for the IDs asked for, than one call may
// carry.
size_t PageLimit(DWORD maxElements, const ElementProperties& properties) {
  const DWORD perElement = properties.all ? DWORD{1} : std::max<DWORD>(properties.count, 1);
  const size_t bound = kMaxCountPerCall / perElement;
  return maxElements == 0 ? bound : std::min<size_t>(maxElements, bound);
}

// The decimal text of a continuation point, and back (0 for any text that is
// not one).
WString TokenText(uint32_t token) {
  WString text;
  do {
    text.insert(text.begin(), static_cast<WCHAR>('0' + token % 10));
    token /= 10;
  } while (token != 0);
  return text;
}

uint32_t TokenOf(const WCHAR* text) {
  uint64_t value = 0;
  size_t length = 0;
  for (; text[length] != 0; ++length) {
    if (length == 10 || text[length] < '0' || text[length] > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(text[length] - '0');
  }
  return value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

void FreeElement(OPCBROWSEELEMENT& element) {
  FreeTaskMemory(element.szName);
  FreeTaskMemory(element.szItemID);
  FreeItemProperties(element.ItemProperties);
}

}  // namespace

void FreeBrowseElements(OPCBROWSEELEMENT* elements, DWORD count) {
  if (elements == nullptr) return;
  for (DWORD i = 0; i < count; ++i) FreeElement(elements[i]);
  FreeTaskMemory(elements);
}

bool ElementBrowser::takeListing(const WCHAR* text, const WString& branch, Listing& listing) {
  const uint32_t token = TokenOf(text);
  if (token == 0) return false;
  auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Listing& kept) {
    return kept.token == token && kept.branch == branch;
  });
  if (found == pending_.end()) return false;
  listing = std::move(*found);
  pending_.erase(found);
  return true;
}

uint32_t ElementBrowser::keepListing(Listing listing) {
  if (pending_.size() >= kMaxPendingListings) pending_.erase(pending_.begin());
  if (++lastToken_ == 0) ++lastToken_;  // 0 is no token
  listing.token = lastToken_;
  pending_.push_back(std::move(listing));
  return lastToken_;
}

HRESULT ElementBrowser::browse(const WCHAR* branch, WCHAR** continuation, DWORD maxElements, DWORD filter,
                               const WCHAR* namePattern, const WCHAR* vendorPattern,
                               const ElementProperties& properties, BOOL* more, DWORD* count,
                               OPCBROWSEELEMENT** elements) {
  *more = FALSE;
  *count = 0;
  *elements = nullptr;
  const WString branchId = TextOf(branch);
  const WCHAR* given = *continuation;
  const bool continuing = given != nullptr && given[0] != 0;
  // The patterns are read once, outside the lock.
  ElementPatterns patterns;
  if (!continuing) {
    patterns.name = PatternOf(namePattern);
    patterns.vendor = PatternOf(vendorPattern);
  }

  LockGuard hold(state_.lock);
  const CProcessTag& root = state_.addressSpace.root();
  const WCHAR qualifier = state_.addressSpace.qualifierChar();
  Listing listing;
  if (continuing) {
    if (!takeListing(given, branchId, listing)) return OPC_E_INVALIDCONTINUATIONPOINT;
  } else {
    const CProcessTag* node = branchId.empty() ? &root : FindNode(root, branchId, qualifier);
    if (node == nullptr) return OPC_E_UNKNOWNITEMID;
    listing.branch = branchId;
    listing.entries = ElementsBelow(*node, qualifier);
    auto rejected = [&](const Entry& entry) {
      return !PassesKind(entry.flags, filter) || !patterns.accept(entry.name);
    };
    listing.entries.erase(std::remove_if(listing.entries.begin(), listing.entries.end(), rejected),
                          listing.entries.end());
  }

  // The page: the next entries that are still there, each with its node now.
  const size_t start = listing.next;
  const size_t limit = PageLimit(maxElements, properties);
  std::vector<std::pair<const Entry*, const CProcessTag*>> page;
  PageNodes nodes(state_.addressSpace, listing.branch);
  size_t next = start;
  for (; next < listing.entries.size() && page.size() < limit; ++next) {
    const Entry& entry = listing.entries[next];
    if (const CProcessTag* node = nodes.find(entry)) page.emplace_back(&entry, node);
  }
  listing.next = next;

  // A listing taken out for this page goes back unchanged when the page
  // cannot be made.
  auto fail = [&]() ORV_REQUIRES(state_.lock) {
    if (continuing) {
      listing.next = start;
      pending_.push_back(std::move(listing));
    }
    return E_OUTOFMEMORY;
  };
  const DWORD n = static_cast<DWORD>(page.size());
  TaskArray<OPCBROWSEELEMENT> array(n);
  if (n != 0 && !array.allocated()) return fail();
  HRESULT result = S_OK;
  const bool withProperties = properties.all || properties.count != 0;
  for (DWORD i = 0; i < n; ++i) {
    const auto& [entry, node] = page[i];
    OPCBROWSEELEMENT& element = array[i];
    element.szName = DuplicateWideString(entry->name.c_str(), true);
    element.szItemID =
        DuplicateWideString(ItemIdOf(entry->name, *node, listing.branch, qualifier).c_str(), true);
    element.dwFlagValue = entry->flags;
    bool filled = element.szName != nullptr && element.szItemID != nullptr;
    if (filled && withProperties && (entry->flags & OPC_BROWSE_ISITEM) != 0) {
      filled = FillItemProperties(*node, properties.all ? 0 : properties.count, properties.ids,
                                  properties.values, element.ItemProperties) == S_OK;
      if (element.ItemProperties.hrErrorID != S_OK) result = S_FALSE;
    }
    if (!filled) {
      for (DWORD j = 0; j <= i; ++j) FreeElement(array[j]);
      return fail();
    }
  }

  const bool left = listing.next < listing.entries.size();
  WCHAR* point =
      DuplicateWideString(left ? TokenText(keepListing(std::move(listing))).c_str() : nullptr, true);
  if (point == nullptr) {
    for (DWORD i = 0; i < n; ++i) FreeElement(array[i]);
    return E_OUTOFMEMORY;
  }
  FreeTaskMemory(*continuation);
  *continuation = point;
  *count = n;
  *elements = n != 0 ? array.release() : nullptr;
  return result;
}

}  // namespace orv
