// COPCItem: one client's subscription to one tag inside one group. It is a
// record in its group's item table, not a COM object, and it follows its tag
// by the tag's handle: it is an observer in the tag's own list, attached when
// the item is added and detached when it is removed, so every update of that
// tag (single, by name or in a batch) reaches exactly its items, and no other
// item pays for it. A handle never reaches a removed tag, so the item cannot
// refer to a record that is gone. After RemoveTag the item keeps its last
// cache and is no longer updated; a tag created again under the same name is
// a different tag, with another handle.
//
// Every field is guarded by the global lock, and every function that reads
// or writes one requires it.
//
// Size. A group may hold hundreds of thousands of items, so the record is
// kept small: the item's name is kept once, by the tag (its name, which never
// changes) while the item follows it, and by the item only when the tag goes
// (ItemSource); leafName and branchPath are cut from it on demand; the
// deadband reference is its type and float value, not a second VARIANT.
#pragma once

#include <cstdint>

#include "core/library_state.h"
#include "groups/change_detection.h"
#include "tagdb/stored_value.h"
#include "tagdb/tag_names.h"

class COPCGroup;

namespace orv {

class ItemTable;

// The attributes of an item as a client defines it.
struct ItemDefinition {
  const WCHAR* accessPath = nullptr;  // null reads as empty
  const WCHAR* itemId = nullptr;      // null reads as empty
  BOOL active = FALSE;
  DWORD clientHandle = 0;
  VARTYPE requestedType = VT_EMPTY;
};

}  // namespace orv

class COPCItem final : public orv::TagObserver {
 public:
  // An item of `group` for `tag`: its cache is the tag's value and quality,
  // stamped with the current time; canonical type and access rights are the
  // tag's; it starts marked changed. It is not yet in the tag's list (the
  // group attaches it when it adds it). Throws std::bad_alloc when the value
  // cannot be copied.
  COPCItem(COPCGroup& group, const orv::CProcessTag& tag, const orv::ItemDefinition& definition);
  // A copy of `source` for `group` (CloneGroup): every attribute but the
  // server handle and the list position; it starts marked changed and, when
  // the source follows a tag, follows the same tag once the group attaches
  // it. Throws std::bad_alloc.
  COPCItem(COPCGroup& group, const COPCItem& source);
  // The group detaches an item from its tag before destroying it.
  ~COPCItem();
  COPCItem(const COPCItem&) = delete;
  COPCItem& operator=(const COPCItem&) = delete;

  // TagObserver: the tag's new state is copied into the cache and the item
  // is marked when the change test says so; the tag's removal leaves the
  // item with its last cache and its own copy of the tag's name.
  void OnTagUpdated(const orv::CProcessTag& tag) noexcept override ORV_REQUIRES(orv::Library().lock);
  void OnTagRemoved(const orv::CProcessTag& tag) noexcept override ORV_REQUIRES(orv::Library().lock);

  // The handle of the tag the item follows; kNoTagHandle once that tag is gone.
  DWORD tagHandle() const ORV_REQUIRES(orv::Library().lock) { return source_.tagHandle(); }
  // The tag the item follows, resolved from its handle in the library's
  // address space; null once that tag is gone.
  orv::CProcessTag* tag() const ORV_REQUIRES(orv::Library().lock);

  // Names. The tag's name is split at its last '.' (always '.', whatever
  // the qualifier): leafName after it, branchPath before it (empty when
  // there is none); itemId joins them again with the qualifier that was in
  // force when the item was made.
  orv::WStringView tagName() const ORV_REQUIRES(orv::Library().lock);
  orv::WStringView leafName() const ORV_REQUIRES(orv::Library().lock);
  orv::WStringView branchPath() const ORV_REQUIRES(orv::Library().lock);
  orv::WString itemId() const ORV_REQUIRES(orv::Library().lock);

  // The cached value for a read: quality and timestamp when asked for, and a
  // deep copy of the value converted to the requested type when one is set.
  // A conversion that fails gives its error, the copy in the cached type and
  // quality 0 (bad). `value` is initialised by the call.
  HRESULT ReadValue(VARIANT* value, WORD* quality, FILETIME* timestamp) const
      ORV_REQUIRES(orv::Library().lock);
  // The host's current state of the item, read as ReadValue reads the
  // cache: the value, quality and timestamp of the tag the item follows, or
  // the cache once that tag is gone. The cache is left as it is.
  HRESULT ReadHostValue(VARIANT* value, WORD* quality, FILETIME* timestamp) const
      ORV_REQUIRES(orv::Library().lock);

  // A client's write into the cache. Refused with OPC_E_BADRIGHTS without
  // the write right; with `convert`, a value of another type than the
  // canonical one (unless that is VT_EMPTY or VT_NULL) is converted first
  // (the conversion's error when that fails); an array of the canonical
  // array type must have the cached array's dimensions and bounds
  // (DISP_E_TYPEMISMATCH); a value that cannot be stored gives
  // DISP_E_BADVARTYPE. On success the cache holds a deep copy, the item is
  // marked and `prepared` holds what is to be dispatched to the host (a
  // converted copy; empty when the written value itself goes). The client's
  // value is never changed. The cache's old value moves into `replaced`, to
  // be released after the lock.
  HRESULT StoreWrittenValue(const VARIANT& written, bool convert, orv::ScopedVariant& prepared,
                            orv::ScopedVariant& replaced) ORV_REQUIRES(orv::Library().lock);
  // The rights check, the conversion and the shape check of
  // StoreWrittenValue alone, nothing stored: S_OK when the value to store
  // (`prepared`, or `written` itself when `prepared` stays empty) passed
  // them, else the code StoreWrittenValue gives. Whether it can be stored is
  // not checked here.
  HRESULT PrepareWrittenValue(const VARIANT& written, bool convert, orv::ScopedVariant& prepared) const
      ORV_REQUIRES(orv::Library().lock);
  // Stores a value PrepareWrittenValue accepted into the cache and marks the
  // item; the old value moves into `replaced`. False, nothing stored, when
  // it cannot be copied.
  bool StorePreparedValue(const VARIANT& value, orv::ScopedVariant& replaced)
      ORV_REQUIRES(orv::Library().lock);
  // A client's quality and timestamp written with a value (after its value
  // was stored): each one given replaces the cache's.
  void StoreWrittenStamp(const WORD* quality, const FILETIME* timestamp) ORV_REQUIRES(orv::Library().lock);

  // The item's own percent deadband, which replaces the group's in its
  // change test; none until a client sets one. Only an item whose
  // canonical type the change test compares can have one
  // (IsDeadbandType).
  bool hasOwnDeadband() const ORV_REQUIRES(orv::Library().lock) { return hasOwnDeadband_ != 0; }
  FLOAT ownDeadband() const ORV_REQUIRES(orv::Library().lock) { return ownDeadband_; }
  void setOwnDeadband(FLOAT percent) ORV_REQUIRES(orv::Library().lock) {
    ownDeadband_ = percent;
    hasOwnDeadband_ = 1;
  }
  void clearOwnDeadband() ORV_REQUIRES(orv::Library().lock) {
    ownDeadband_ = 0.0f;
    hasOwnDeadband_ = 0;
  }
  // Whether a client gave the item a sampling rate of its own (its rate is
  // always 0, as fast as the host updates: see SetItemSamplingRate).
  bool hasOwnSamplingRate() const ORV_REQUIRES(orv::Library().lock) { return hasOwnSamplingRate_ != 0; }
  void setOwnSamplingRate(bool own) ORV_REQUIRES(orv::Library().lock) { hasOwnSamplingRate_ = own ? 1 : 0; }
  // The deadband the item's change test uses: its own, else the group's.
  FLOAT percentDeadband() const ORV_REQUIRES(orv::Library().lock);

  COPCGroup& group() const ORV_REQUIRES(orv::Library().lock) { return *group_; }
  DWORD serverHandle() const ORV_REQUIRES(orv::Library().lock) { return serverHandle_; }
  DWORD clientHandle() const ORV_REQUIRES(orv::Library().lock) { return clientHandle_; }
  void setClientHandle(DWORD handle) ORV_REQUIRES(orv::Library().lock) { clientHandle_ = handle; }
  bool active() const ORV_REQUIRES(orv::Library().lock) { return active_ != 0; }
  void setActive(bool active) ORV_REQUIRES(orv::Library().lock) { active_ = active ? 1 : 0; }
  VARTYPE requestedType() const ORV_REQUIRES(orv::Library().lock) { return requestedType_; }
  void setRequestedType(VARTYPE type) ORV_REQUIRES(orv::Library().lock) { requestedType_ = type; }
  VARTYPE canonicalType() const ORV_REQUIRES(orv::Library().lock) { return canonicalType_; }
  DWORD accessRights() const ORV_REQUIRES(orv::Library().lock) { return accessRights_; }
  WORD quality() const ORV_REQUIRES(orv::Library().lock) { return quality_; }
  const FILETIME& timestamp() const ORV_REQUIRES(orv::Library().lock) { return timestamp_; }
  const VARIANT& value() const ORV_REQUIRES(orv::Library().lock) { return value_; }
  const orv::ReferenceValue& reference() const ORV_REQUIRES(orv::Library().lock) { return reference_; }
  bool changed() const ORV_REQUIRES(orv::Library().lock) { return changed_ != 0; }
  // The item's place in its group's list order (larger is later).
  uint32_t listPosition() const ORV_REQUIRES(orv::Library().lock) { return sequence_; }

 private:
  friend class orv::ItemTable;
  friend class COPCGroup;

  // Where the item's name comes from: the tag it follows, by handle, or,
  // after that tag went, the item's own copy of the tag's name (null when
  // none could be kept). The two never coexist, so on 64-bit builds they
  // share one word, as the tag's observer list does: bit 0 set marks a
  // handle (shifted up by one), clear an owned name (WCHAR arrays are at
  // least 2-byte aligned). A 32-bit word has no room beside a 32-bit handle:
  // there the two are kept side by side.
  class ItemSource {
   public:
    explicit ItemSource(DWORD tagHandle) noexcept { follow(tagHandle); }
    ItemSource(const ItemSource&) = delete;
    ItemSource& operator=(const ItemSource&) = delete;
    ~ItemSource() { delete[] name(); }

    // The item's own name; null while it follows its tag.
    const WCHAR* ownName() const { return name(); }
    // Stops following the tag and keeps `name` (owned; null for none).
    void keepName(WCHAR* name) noexcept {
      delete[] this->name();
      own(name);
    }
    // Becomes a copy of `other`, its own name copied. Throws std::bad_alloc,
    // unchanged.
    void copyFrom(const ItemSource& other);

#if UINTPTR_MAX > 0xFFFFFFFFu
    bool followsTag() const {
      return (bits_ & kHandleBit) != 0;
    }
    DWORD tagHandle() const {
      return followsTag() ? static_cast<DWORD>(bits_ >> 1) : orv::kNoTagHandle;
    }

   private:
    static constexpr uintptr_t kHandleBit = 1;
    WCHAR* name() const {
      return followsTag() ? nullptr : reinterpret_cast<WCHAR*>(bits_);
    }
    void follow(DWORD tagHandle) {
      bits_ = (uintptr_t{tagHandle} << 1) | kHandleBit;
    }
    void own(WCHAR* name) {
      bits_ = reinterpret_cast<uintptr_t>(name);
    }

    uintptr_t bits_;
#else
    bool followsTag() const {
      return handle_ != orv::kNoTagHandle;
    }
    DWORD tagHandle() const {
      return handle_;
    }

   private:
    WCHAR* name() const {
      return name_;
    }
    void follow(DWORD tagHandle) {
      name_ = nullptr;
      handle_ = tagHandle;
    }
    void own(WCHAR* name) {
      name_ = name;
      handle_ = orv::kNoTagHandle;
    }

    WCHAR* name_ = nullptr;
    DWORD handle_ = orv::kNoTagHandle;
#endif
  };

  void setChanged(bool changed) ORV_REQUIRES(orv::Library().lock) {
    changed_ = changed ? 1 : 0;
  }
  // Copies the tag's value, quality and timestamp into the cache; true when
  // the change test says the item now has something to send.
  bool applyTag(const orv::CProcessTag& tag) noexcept ORV_REQUIRES(orv::Library().lock);

  // list order in the group: items are appended, never reordered
  uint32_t sequence_ ORV_GUARDED_BY(orv::Library().lock) = 0;
  // beside sequence_, in what would be padding on 64-bit builds
  FLOAT ownDeadband_ ORV_GUARDED_BY(orv::Library().lock) = 0.0f;
  COPCGroup* group_ ORV_GUARDED_BY(orv::Library().lock);
  ItemSource source_ ORV_GUARDED_BY(orv::Library().lock);
  VARIANT value_ ORV_GUARDED_BY(orv::Library().lock);
  FILETIME timestamp_ ORV_GUARDED_BY(orv::Library().lock);
  DWORD serverHandle_ ORV_GUARDED_BY(orv::Library().lock) = 0;
  DWORD clientHandle_ ORV_GUARDED_BY(orv::Library().lock);
  orv::ReferenceValue reference_ ORV_GUARDED_BY(orv::Library().lock);
  WORD quality_ ORV_GUARDED_BY(orv::Library().lock);
  VARTYPE canonicalType_ ORV_GUARDED_BY(orv::Library().lock);
  VARTYPE requestedType_ ORV_GUARDED_BY(orv::Library().lock);
  char qualifier_ ORV_GUARDED_BY(orv::Library().lock);  // for itemId
  uint8_t accessRights_ : 2 ORV_GUARDED_BY(
      orv::Library().lock);  // the tag's OPC_READABLE / OPC_WRITEABLE bits
  uint8_t changed_ : 1 ORV_GUARDED_BY(
      orv::Library().lock);  // holds a value the group's data-change send has not sent yet
  uint8_t active_ : 1 ORV_GUARDED_BY(orv::Library().lock);
  uint8_t hasOwnDeadband_ : 1 ORV_GUARDED_BY(orv::Library().lock);
  uint8_t hasOwnSamplingRate_ : 1 ORV_GUARDED_BY(orv::Library().lock);
};
