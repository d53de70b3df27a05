// The items of one client write call, handed in request order to the host
// through the write dispatch, by the handle of the tag each item follows,
// once the global lock is released. Without a write-result callback each is
// stored into its item's cache under the lock (StoreWrittenValue) and its
// result is final at once. With one, the host decides first: under the lock
// each is only checked and converted, and after it the host's answer is the
// item's result and only an accepted value is stored, into the item and the
// tag. What the stores replaced and the converted copies live here until
// then.
#pragma once

#include <memory>
#include <vector>

#include "core/write_dispatch.h"
#include "groups/opc_item.h"

class COPCGroup;

namespace orv {

class WriteBatch {
 public:
  // Room for `count` entries. Whether the host decides them (a write-result
  // callback is registered) is read once, here. Throws std::bad_alloc.
  explicit WriteBatch(DWORD count);

  // True when Dispatch still decides the results of the entries that
  // passed Store.
  bool hostDecides() const { return hostDecides_; }

  // Takes `written` for `item` as entry `index` and returns its result so
  // far. When the host does not decide, the value is stored now and this is
  // StoreWrittenValue's result. When it does, the value is only checked and
  // converted (PrepareWrittenValue, and DISP_E_BADVARTYPE for a value that
  // cannot be stored) and Dispatch stores it. Throws std::bad_alloc (nothing
  // stored then).
  HRESULT Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert)
      ORV_REQUIRES(Library().lock);
  // Store, with the quality and timestamp the client wrote beside the value
  // (each when given), into the item and, at the dispatch, the tag.
  HRESULT Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert, const WrittenStamp& stamp)
      ORV_REQUIRES(Library().lock);

  // Hands every entry that passed Store to the host, in index order, with
  // the value as it was taken (`written[index]`, or its converted copy).
  // When the host decides, its answer becomes `results[index]` and an
  // accepted value is stored into the item of `group` it was written
  // through, while that item is there, then into the tag; `results` is not
  // touched otherwise (and may be null then). Without the global lock.
  void Dispatch(COPCGroup& group, const VARIANT* written, HRESULT* results);

 private:
  struct Entry {
    DWORD tagHandle = kNoTagHandle;  // the item's tag when it was taken
    DWORD serverHandle = 0;          // the item's, to find it again after the host's answer
    bool passed = false;
    bool converted = false;
    bool hasQuality = false;
    bool hasTimestamp = false;
    WORD quality = 0;
    FILETIME timestamp{};
  };
  // The quality and timestamp an entry carries, each when given.
  WrittenStamp stampOf(const Entry& entry) const;
  // An accepted value into the item entry `index` was written through;
  // false when memory runs out. Takes the global lock.
  bool StoreIntoItem(COPCGroup& group, size_t index, const VARIANT& value);

  bool hostDecides_;
  std::vector<Entry> entries_;
  std::unique_ptr<ScopedVariant[]> prepared_;
  std::unique_ptr<ScopedVariant[]> replaced_;
};

}  // namespace orv
