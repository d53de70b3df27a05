// CIOPCEventAreaBrowser: IOPCEventAreaBrowser over the address space, for
// Alarms and Events clients. The branches of the tag tree are the areas and
// the tags without children are the sources, the names that limit alarms
// carry as their source. The browser keeps its own position, a path of names
// resolved again under the global lock at every use (browse_position.h), and
// lists with the same walks and name patterns as the DA browse; results are
// copies, so the client iterates a listing without the lock.
//
// It lives with the DA browse, whose walks it shares, rather than with the
// event code, which may not call this folder: the default event-callback
// object reaches it through the export CreateAEAreaBrowser.
#pragma once

#include "com/com_object.h"
#include "core/library_state.h"
#include "orvane/opc.h"
#include "server/browse_position.h"

class CIOPCEventAreaBrowser final : public orv::ComObject<CIOPCEventAreaBrowser, IOPCEventAreaBrowser> {
 public:
  static const orv::InterfaceEntry<CIOPCEventAreaBrowser> kInterfaces[2];

  // A new browser at the root, queried for `riid`: S_OK with one reference
  // for the caller; E_NOINTERFACE (nothing left behind) for an interface it
  // does not offer; E_INVALIDARG for a null `result`; E_OUTOFMEMORY.
  static HRESULT Create(REFIID riid, void** result) noexcept;

  // UP: one level up, E_FAIL at the root. DOWN: into the area of that name
  // below the position (E_INVALIDARG for an empty or null name). TO: to the
  // area the fully qualified name names, the root for an empty or null one.
  // An area that is not there (or a source) is OPC_E_INVALIDBRANCHNAME, an
  // unknown direction E_INVALIDARG; the position is unchanged on failure.
  STDMETHOD(ChangeBrowsePosition)(OPCAEBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
  // The areas (OPC_AREA) or sources (OPC_SOURCE) below the position whose
  // short names match the filter (tagdb/name_pattern.h; empty or null: all),
  // in tree order: S_OK, or S_FALSE with an empty enumerator when none
  // matches (also when the host removed the position's branch). Another
  // type is E_INVALIDARG.
  STDMETHOD(BrowseOPCAreas)
  (OPCAEBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, LPENUMSTRING* ppIEnumString) override;
  // The fully qualified name of the area `szAreaName` below the position:
  // OPC_E_INVALIDBRANCHNAME when no such area is there, E_INVALIDARG for an
  // empty or null name.
  STDMETHOD(GetQualifiedAreaName)(LPCWSTR szAreaName, LPWSTR* pszQualifiedAreaName) override;
  // The source name events carry for the source `szSourceName` below the
  // position (the tag's item ID as it was created): E_INVALIDARG when no tag
  // of that name is there, or for an empty or null name.
  STDMETHOD(GetQualifiedSourceName)(LPCWSTR szSourceName, LPWSTR* pszQualifiedSourceName) override;

 private:
  friend class orv::ComObject<CIOPCEventAreaBrowser, IOPCEventAreaBrowser>;
  CIOPCEventAreaBrowser() : state_(orv::Library()) {}
  ~CIOPCEventAreaBrowser() = default;

  HRESULT changePosition(DWORD direction, orv::WStringView text);
  HRESULT listNames(DWORD kind, orv::WStringView filter, IEnumString** result);
  // The item ID of `name` below the position, when it names an area there.
  bool qualifiedAreaName(orv::WStringView name, orv::WString* qualified) const;
  // The name of the tag `name` below the position, when there is one.
  bool qualifiedSourceName(orv::WStringView name, orv::WString* qualified) const;

  orv::LibraryState& state_;
  orv::BrowsePosition position_ ORV_GUARDED_BY(state_.lock);
};
