// The exported tag functions: create, update (singly, by name, with a
// timestamp, in batches), read, remove, properties, suspension, the name hash,
// the revision and the date conversions.
#include <cstring>

#include "core/boundary.h"
#include "core/deferred_client_calls.h"
#include "core/library_state.h"
#include "core/tag_updates.h"
#include "host/date_conversion.h"
#include "orvane/orvane.h"

using orv::AtBoundary;
using orv::Library;
using orv::LockGuard;
using orv::TextOf;

ORVANE_API DWORD CreateTagA(LPCWSTR name, VARIANT value, WORD quality, BOOL writable) {
  return AtBoundary(orv::kNoTagHandle, [&] {
    orv::LibraryState& state = Library();
    LockGuard guard(state.lock);
    const orv::WStringView text = name != nullptr ? orv::WStringView(name) : orv::WStringView();
    return state.addressSpace.createTag(text, value, quality, writable != FALSE);
  });
}

ORVANE_API DWORD CreateTag(OrvaneString name, VARIANT value, WORD quality, BOOL writable) {
  return AtBoundary(orv::kNoTagHandle,
                    [&] { return CreateTagA(TextOf(name).c_str(), value, quality, writable); });
}

ORVANE_API BOOL UpdateTag(DWORD handle, VARIANT value, WORD quality) {
  return AtBoundary<BOOL>(FALSE,
                          [&] { return orv::UpdateTagByHandle(Library(), handle, value, quality, nullptr); });
}

ORVANE_API BOOL UpdateTagWithTimeStamp(DWORD handle, VARIANT value, WORD quality, FILETIME timestamp) {
  return AtBoundary<BOOL>(
      FALSE, [&] { return orv::UpdateTagByHandle(Library(), handle, value, quality, &timestamp); });
}

ORVANE_API BOOL UpdateTagByNameA(LPCWSTR itemId, VARIANT value, WORD quality) {
  return AtBoundary<BOOL>(FALSE, [&] {
    const orv::WStringView text = itemId != nullptr ? orv::WStringView(itemId) : orv::WStringView();
    return orv::UpdateTagByItemId(Library(), text, value, quality);
  });
}

ORVANE_API BOOL UpdateTagByName(OrvaneString itemId, VARIANT value, WORD quality) {
  return AtBoundary<BOOL>(FALSE, [&] { return UpdateTagByNameA(TextOf(itemId).c_str(), value, quality); });
}

ORVANE_API BOOL ReadTagWithTimeStamp(DWORD handle, VARIANT* value, WORD* quality, FILETIME* timestamp) {
  if (value == nullptr) return FALSE;
  return AtBoundary<BOOL>(FALSE, [&] {
    orv::LibraryState& state = Library();
    // The copy is made under the lock and handed over after it: the caller's
    // old value is released only once the copy exists and the lock is free,
    // since its Release may call the library (even remove this tag).
    orv::ScopedVariant copy;
    WORD storedQuality = 0;
    FILETIME storedTimestamp{};
    orv::PrefetchTag(state, handle);
    {
      LockGuard guard(state.lock);
      const orv::CProcessTag* tag = state.addressSpace.resolve(handle);
      if (tag == nullptr) return FALSE;
      storedQuality = tag->quality;
      storedTimestamp = tag->timestamp;
      // A scalar is its bytes; anything else is copied deeply.
      if (orv::OwnsNothing(tag->value.vt)) {
        std::memcpy(&copy.get(), &tag->value, sizeof(VARIANT));
      } else if (FAILED(VariantCopy(&copy.get(), const_cast<VARIANT*>(&tag->value)))) {
        return FALSE;
      }
    }
    copy.swap(*value);  // `copy` now holds the caller's old value, released below
    if (quality != nullptr) *quality = storedQuality;
    if (timestamp != nullptr) *timestamp = storedTimestamp;
    return TRUE;
  });
}

ORVANE_API BOOL ReadTag(DWORD handle, VARIANT* value) {
  return ReadTagWithTimeStamp(handle, value, nullptr, nullptr);
}

ORVANE_API BOOL RemoveTag(DWORD handle) {
  return AtBoundary<BOOL>(FALSE, [&] {
    orv::LibraryState& state = Library();
    orv::NodePtr removed;  // destroyed after the lock is released
    LockGuard guard(state.lock);
    removed = state.addressSpace.removeTag(handle);
    return removed != nullptr ? TRUE : FALSE;
  });
}

ORVANE_API BOOL SetTagProperties(DWORD handle, DWORD propertyId, LPCWSTR description, VARIANT value) {
  return AtBoundary<BOOL>(FALSE, [&] {
    orv::LibraryState& state = Library();
    orv::ScopedVariant replaced;  // released after the lock
    LockGuard guard(state.lock);
    orv::CProcessTag* tag = state.addressSpace.resolve(handle);
    return tag != nullptr && tag->setProperty(propertyId, description, value, replaced);
  });
}

ORVANE_API BOOL SuspendTagUpdates(DWORD handle, BOOL suspend) {
  orv::LibraryState& state = Library();
  LockGuard guard(state.lock);
  orv::CProcessTag* tag = state.addressSpace.resolve(handle);
  if (tag == nullptr) return FALSE;
  tag->enabled = suspend != FALSE ? 0 : 1;
  return TRUE;
}

ORVANE_API BOOL StartUpdateTags(void) {
  return AtBoundary<BOOL>(FALSE, [] { return orv::StartBatch(Library()); });
}

ORVANE_API BOOL UpdateTagToList(DWORD handle, VARIANT value, WORD quality) {
  return AtBoundary<BOOL>(FALSE, [&] { return orv::UpdateInBatch(Library(), handle, value, quality); });
}

ORVANE_API BOOL EndUpdateTags(void) {
  orv::LibraryState& state = Library();
  if (!AtBoundary<BOOL>(FALSE, [&] { return orv::EndBatch(state); })) return FALSE;
  // The refresh and shutdown requests the batch queued, now that its values
  // are in the items and the lock is free.
  orv::RunDeferredClientCalls(state);
  return TRUE;
}

ORVANE_API DWORD SetHashing(DWORD size) {
  orv::LibraryState& state = Library();
  LockGuard guard(state.lock);
  try {
    return state.addressSpace.setTableSize(size);
  } catch (...) {
    return state.addressSpace.tableSize();  // the table in force stays
  }
}

ORVANE_API WORD OrvaneRevision(void) {
  return ORVANE_REVISION;
}

ORVANE_API BOOL ConvertVBDateToFileTime1(const DATE* date, FILETIME* fileTime) {
  if (date == nullptr || fileTime == nullptr) return FALSE;
  return orv::AutomationDateToFileTime(*date, fileTime) ? TRUE : FALSE;
}

ORVANE_API BOOL ConvertFileTimeToVBDate1(const FILETIME* fileTime, DATE* date) {
  if (fileTime == nullptr || date == nullptr) return FALSE;
  return orv::FileTimeToAutomationDate(*fileTime, date) ? TRUE : FALSE;
}
