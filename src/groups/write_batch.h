// The items of one client write call: each is stored into its item's cache
// under the global lock (StoreWrittenValue) and, once the lock is released,
// handed in request order to the host through the write dispatch, by the
// handle of the tag each item follows. What the
// stores replaced and the converted copies live here until then.
#pragma once

#include <memory>
#include <vector>

#include "core/write_dispatch.h"
#include "groups/opc_item.h"

namespace orv {

class WriteBatch {
 public:
  // Room for `count` entries. Throws std::bad_alloc.
  explicit WriteBatch(DWORD count);

  // Stores `written` into `item` as entry `index` and remembers it for the
  // dispatch when that succeeds; returns StoreWrittenValue's result. Global
  // lock held. Throws std::bad_alloc (nothing stored then).
  HRESULT Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert);
  // Store, with the quality and timestamp the client wrote beside the value
  // (each when given), into the item and, at the dispatch, the tag.
  HRESULT Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert, const WrittenStamp& stamp);

  // Hands every stored entry to the host, in index order, with the value as
  // it was stored (`written[index]`, or its converted copy). Without the
  // global lock.
  void Dispatch(const VARIANT* written);

 private:
  struct Entry {
    DWORD tagHandle = kNoTagHandle;  // the item's tag when it was stored
    bool stored = false;
    bool converted = false;
    bool hasQuality = false;
    bool hasTimestamp = false;
    WORD quality = 0;
    FILETIME timestamp{};
  };
  std::vector<Entry> entries_;
  std::unique_ptr<ScopedVariant[]> prepared_;
  std::unique_ptr<ScopedVariant[]> replaced_;
};

}  // namespace orv
