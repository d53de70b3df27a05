/*
 * Answers area and source queries of Alarms and Events clients from the tag tree. The COM methods
 * check their arguments and clear any result pointer, then leave the work to private methods that
 * take the state lock. Those keep no node between calls: only the path in the position lasts, and
 * ChangeBrowsePosition alone moves it, so it decides where the other three start. Text leaves the
 * lock as copies, and the strings and enumerators for the client are made outside it.
 */
#include "server/area_browser.h"

#include <new>
#include <vector>

#include "com/com_ptr.h"
#include "com/string_enumerator.h"
#include "core/boundary.h"
#include "core/task_memory.h"
#include "core/trace.h"
#include "server/browse_listing.h"

// Both entries cast through the same base, so a query for IUnknown gives the same pointer every
// time, as COM's identity rule demands.
const orv::InterfaceEntry<CIOPCEventAreaBrowser> CIOPCEventAreaBrowser::kInterfaces[2] = {
    {&IID_IUnknown, orv::SelfAs<CIOPCEventAreaBrowser, IOPCEventAreaBrowser>},
    {&IID_IOPCEventAreaBrowser, orv::SelfAs<CIOPCEventAreaBrowser, IOPCEventAreaBrowser>},
};

namespace {

using orv::CProcessTag;
using orv::WString;
using orv::WStringView;

WStringView TextOrEmpty(const WCHAR* text) {
  return text != nullptr ? WStringView(text) : WStringView();
}

// An area is a node with children: the branches of the tree, and the tags
// that have tags below them.
bool IsArea(const CProcessTag* node) {
  // Takes null as "not an area", so the result of a lookup can be passed in unchecked.
  return node != nullptr && !node->children().empty();
}

HRESULT HandOut(const WString& text, LPWSTR* result) {
  *result = orv::DuplicateWideString(text.c_str(), true);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CIOPCEventAreaBrowser::Create(REFIID riid, void** result) noexcept {
  if (result == nullptr) return E_INVALIDARG;
  *result = nullptr;
  auto* made = new (std::nothrow) CIOPCEventAreaBrowser();
  if (made == nullptr) return E_OUTOFMEMORY;
  made->AddRef();
  const HRESULT hr = made->QueryInterface(riid, result);
  made->Release();  // the query's reference is the caller's; a refused query frees it
  return hr;
}

STDMETHODIMP CIOPCEventAreaBrowser::ChangeBrowsePosition(OPCAEBROWSEDIRECTION dwBrowseDirection,
                                                         LPCWSTR szString) {
  return orv::TracedCall("IOPCEventAreaBrowser", "ChangeBrowsePosition", [&]() -> HRESULT {
    // Past this check only UP, DOWN and TO remain, which lets changePosition treat whatever is
    // neither UP nor TO as DOWN.
    if (!orv::IsInRange(dwBrowseDirection, OPCAE_BROWSE_UP, OPCAE_BROWSE_TO)) return E_INVALIDARG;
    return orv::ComBoundary(
        [&] { return changePosition(orv::ValueOf(dwBrowseDirection), TextOrEmpty(szString)); });
  });
}

// One hold of the lock spans both the check of the target and the move, so the tree cannot change
// between them.
HRESULT CIOPCEventAreaBrowser::changePosition(DWORD direction, WStringView text) {
  if (direction == OPCAE_BROWSE_DOWN && text.empty()) return E_INVALIDARG;
  orv::LockGuard hold(state_.lock);
  // UP needs no node, only the path, so a browser whose area the host
  // removed still climbs out of it.
  if (direction == OPCAE_BROWSE_UP) return position_.moveUp() ? S_OK : E_FAIL;
  const CProcessTag& root = state_.addressSpace.root();
  const WCHAR qualifier = state_.addressSpace.qualifierChar();
  if (direction == OPCAE_BROWSE_TO) {
    // An empty name skips the area test: it means the root, which must stay reachable even when
    // the tree is empty and the root has no children.
    if (!text.empty() && !IsArea(orv::FindNode(root, text, qualifier))) return OPC_E_INVALIDBRANCHNAME;
    return position_.moveTo(root, text, qualifier) ? S_OK : OPC_E_INVALIDBRANCHNAME;
  }
  // DOWN enters any child of that name; a source is no area to stand in.
  if (!position_.moveDown(root, text, qualifier)) return OPC_E_INVALIDBRANCHNAME;
  // The move has already happened here and is undone if it led to a source. From Plant, DOWN to a
  // childless T1 makes the position Plant.T1, IsArea fails, and moveUp restores Plant. The lock is
  // still held, so no other call sees the position in between.
  if (IsArea(position_.resolve(root, qualifier))) return S_OK;
  position_.moveUp();
  return OPC_E_INVALIDBRANCHNAME;
}

STDMETHODIMP CIOPCEventAreaBrowser::BrowseOPCAreas(OPCAEBROWSETYPE dwBrowseFilterType,
                                                   LPCWSTR szFilterCriteria, LPENUMSTRING* ppIEnumString) {
  return orv::TracedCall("IOPCEventAreaBrowser", "BrowseOPCAreas", [&]() -> HRESULT {
    if (ppIEnumString == nullptr) return E_INVALIDARG;
    *ppIEnumString = nullptr;
    if (!orv::IsInRange(dwBrowseFilterType, OPC_AREA, OPC_SOURCE)) return E_INVALIDARG;
    // Translates to the kinds ListNames knows: areas are nodes with children, sources are nodes
    // without, whether they are tags or not.
    const DWORD kind = orv::ValueOf(dwBrowseFilterType) == OPC_AREA ? OPC_BRANCH : OPC_LEAF;
    return orv::ComBoundary([&] { return listNames(kind, TextOrEmpty(szFilterCriteria), ppIEnumString); });
  });
}

HRESULT CIOPCEventAreaBrowser::listNames(DWORD kind, WStringView filter, IEnumString** result) {
  auto* made = new (std::nothrow) CIOPCStringEnum();
  if (made == nullptr) return E_OUTOFMEMORY;
  made->AddRef();
  // Takes over the reference just added, so the enumerator is released on every way out, an
  // exception included.
  const orv::ComPtr<CIOPCStringEnum> names = orv::ComPtr<CIOPCStringEnum>::Adopt(made);
  // The names are copied under the lock and matched after it: a long
  // pattern costs the client's time, not that of the host's updates.
  std::vector<WString> found;
  {
    orv::LockGuard hold(state_.lock);
    const WCHAR qualifier = state_.addressSpace.qualifierChar();
    if (const CProcessTag* here = position_.resolve(state_.addressSpace.root(), qualifier)) {
      // The default LeafFilter lets every leaf through. The client's filter cannot go in there,
      // because LeafFilter matches full item IDs, while this listing matches short names, and
      // branches take no filter at all.
      orv::ListNames(*here, kind, orv::LeafFilter{}, qualifier,
                     [&](WStringView name) { found.emplace_back(name); });
    }
  }
  const orv::NamePattern pattern(filter);
  bool any = false;
  for (WString& name : found) {
    if (!filter.empty() && !pattern.matches(name)) continue;
    names->Append(std::move(name));
    any = true;
  }
  // The caller's own reference; the one `names` holds goes away on return.
  names->AddRef();
  *result = names.get();
  return any ? S_OK : S_FALSE;
}

STDMETHODIMP CIOPCEventAreaBrowser::GetQualifiedAreaName(LPCWSTR szAreaName, LPWSTR* pszQualifiedAreaName) {
  return orv::TracedCall("IOPCEventAreaBrowser", "GetQualifiedAreaName", [&]() -> HRESULT {
    if (pszQualifiedAreaName == nullptr) return E_INVALIDARG;
    *pszQualifiedAreaName = nullptr;
    const WStringView name = TextOrEmpty(szAreaName);
    if (name.empty()) return E_INVALIDARG;
    return orv::ComBoundary([&] {
      WString qualified;
      if (!qualifiedAreaName(name, &qualified)) return OPC_E_INVALIDBRANCHNAME;
      return HandOut(qualified, pszQualifiedAreaName);
    });
  });
}

bool CIOPCEventAreaBrowser::qualifiedAreaName(WStringView name, WString* qualified) const {
  orv::LockGuard hold(state_.lock);
  const WCHAR qualifier = state_.addressSpace.qualifierChar();
  WString itemId = position_.itemIdOf(name, qualifier);
  // Existing is not enough: a childless tag of that name is refused too, as it is a source.
  if (!IsArea(orv::FindNode(state_.addressSpace.root(), itemId, qualifier))) return false;
  *qualified = std::move(itemId);
  return true;
}

STDMETHODIMP CIOPCEventAreaBrowser::GetQualifiedSourceName(LPCWSTR szSourceName,
                                                           LPWSTR* pszQualifiedSourceName) {
  return orv::TracedCall("IOPCEventAreaBrowser", "GetQualifiedSourceName", [&]() -> HRESULT {
    if (pszQualifiedSourceName == nullptr) return E_INVALIDARG;
    *pszQualifiedSourceName = nullptr;
    const WStringView name = TextOrEmpty(szSourceName);
    if (name.empty()) return E_INVALIDARG;
    return orv::ComBoundary([&] {
      WString qualified;
      if (!qualifiedSourceName(name, &qualified)) return E_INVALIDARG;
      return HandOut(qualified, pszQualifiedSourceName);
    });
  });
}

bool CIOPCEventAreaBrowser::qualifiedSourceName(WStringView name, WString* qualified) const {
  orv::LockGuard hold(state_.lock);
  // Looked up as every client names a tag, by its item ID, and answered with
  // the name the tag was created with: the source its events carry.
  const CProcessTag* tag =
      state_.addressSpace.lookup(position_.itemIdOf(name, state_.addressSpace.qualifierChar()));
  // The test is for a tag, not for missing children, so a tag with tags below it, listed as an
  // area, also has a source name. The item ID is copied while the lock still keeps the tag in
  // place.
  if (tag == nullptr || !tag->isTag()) return false;
  *qualified = tag->itemId();
  return true;
}
