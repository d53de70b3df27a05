#include "server/item_io_access.h"

#include <vector>

#include "core/boundary.h"
#include "core/library_state.h"
#include "groups/item_io.h"
#include "groups/item_management.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"
#include "groups/write_batch.h"

namespace orv {

namespace {

// The group of one call: not listed, never referenced, never scanned. Its
// items leave their tags' counts without the item-removal callback: the
// host sees no client item come and go for a one-off read or write.
class CallGroup {
 public:
  explicit CallGroup(GroupOwner& owner) : group_(new COPCGroup(owner, GroupState{})) {}
  ~CallGroup() {
    {
      LockGuard guard(Library().lock);
      group_->UncountItems();
    }
    COPCGroup::Discard(group_);
  }
  CallGroup(const CallGroup&) = delete;
  CallGroup& operator=(const CallGroup&) = delete;

  COPCGroup& group() const { return *group_; }

  // An item for each ID, in order: its server handle, or 0 with the ID's
  // error in `errors`.
  std::vector<DWORD> add(DWORD count, const WCHAR* const* itemIds, HRESULT* errors) {
    std::vector<DWORD> handles(count, 0);
    for (DWORD i = 0; i < count; ++i) {
      ItemDefinition definition;
      definition.itemId = itemIds[i];
      definition.active = TRUE;
      definition.clientHandle = i;
      ItemResult result;
      errors[i] = AddItemTo(*group_, definition, &result);
      if (errors[i] == S_OK) handles[i] = result.serverHandle;
      if (errors[i] == E_OUTOFMEMORY) throw std::bad_alloc();
    }
    return handles;
  }

  // The item with this handle, with its tag's state as the tag's last update
  // left it (value, quality and the tag's timestamp); null when it is not
  // there.
  COPCItem* find(DWORD handle) const ORV_REQUIRES(Library().lock) {
    COPCItem* item = group_->items().find(handle);
    if (item != nullptr) {
      if (const CProcessTag* tag = item->tag()) item->OnTagUpdated(*tag);
    }
    return item;
  }

 private:
  COPCGroup* group_;
};

}  // namespace

HRESULT ReadItemsById(GroupOwner& owner, DWORD count, const WCHAR* const* itemIds, const DWORD* maxAges,
                      VARIANT** values, WORD** qualities, FILETIME** timestamps, HRESULT** errors) {
  if (!ClearOutputs(values, qualities, timestamps, errors) || count == 0 ||
      !CountedArraysGiven(count, itemIds, maxAges))
    return E_INVALIDARG;
  TaskArray<VARIANT> valueArray(count);
  TaskArray<WORD> qualityArray(count);
  TaskArray<FILETIME> timeArray(count);
  TaskArray<HRESULT> errorArray(count);
  if (!valueArray.allocated() || !qualityArray.allocated() || !timeArray.allocated() ||
      !errorArray.allocated())
    return E_OUTOFMEMORY;

  CallGroup call(owner);
  const std::vector<DWORD> handles = call.add(count, itemIds, errorArray.get());
  const FILETIME now = CurrentFileTime();
  {
    LockGuard guard(Library().lock);
    for (DWORD i = 0; i < count; ++i) {
      if (handles[i] == 0) continue;
      const COPCItem* item = call.find(handles[i]);
      if (item == nullptr) {
        errorArray[i] = PublishedCode(IoInterface::kItemIO, IoOutcome::kUnknownHandle);
        continue;
      }
      // Each entry's own max age, by the groups' one rule: a new item's
      // cache holds the tag's state from the moment it was added.
      ReadFrom from;
      from.maxAge = maxAges[i];
      VariantInit(&valueArray[i]);
      errorArray[i] =
          ReadItem(call.group(), *item, from, now, &valueArray[i], &qualityArray[i], &timeArray[i]);
    }
  }
  const HRESULT result = OverallResult(errorArray.get(), count);
  *values = valueArray.release();
  *qualities = qualityArray.release();
  *timestamps = timeArray.release();
  *errors = errorArray.release();
  return result;
}

HRESULT WriteItemsById(GroupOwner& owner, DWORD count, const WCHAR* const* itemIds, const OPCITEMVQT* written,
                       HRESULT** errors) {
  if (!ClearOutputs(errors) || count == 0 || !CountedArraysGiven(count, itemIds, written))
    return E_INVALIDARG;
  TaskArray<HRESULT> errorArray(count);
  if (!errorArray.allocated()) return E_OUTOFMEMORY;
  // The values side by side, as the write dispatch reads them (shallow
  // copies: the client's values stay its own).
  std::vector<VARIANT> values(count);
  for (DWORD i = 0; i < count; ++i) values[i] = written[i].vDataValue;
  WriteBatch batch(count);  // made before the lock: it releases replaced values

  CallGroup call(owner);
  const std::vector<DWORD> handles = call.add(count, itemIds, errorArray.get());
  const bool convert = Library().callbacks.convertWrittenValues.load();
  {
    LockGuard guard(Library().lock);
    for (DWORD i = 0; i < count; ++i) {
      if (handles[i] == 0) continue;
      COPCItem* item = call.find(handles[i]);
      if (item == nullptr) {
        errorArray[i] = PublishedCode(IoInterface::kItemIO, IoOutcome::kUnknownHandle);
        continue;
      }
      // The quality and timestamp go with the value where the host lets
      // clients write them, as through the groups' VQT writes.
      WrittenStamp stamp;
      if (written[i].bQualitySpecified != FALSE) stamp.quality = &written[i].wQuality;
      if (written[i].bTimeStampSpecified != FALSE) stamp.timestamp = &written[i].ftTimeStamp;
      errorArray[i] = WriteItem(batch, i, *item, values[i], convert, stamp, IoInterface::kItemIO);
    }
  }
  batch.Dispatch(call.group(), values.data(), errorArray.get());  // the host may still refuse some
  const HRESULT result = OverallResult(errorArray.get(), count);
  *errors = errorArray.release();
  return result;
}

}  // namespace orv
