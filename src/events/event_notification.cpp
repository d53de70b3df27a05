/*
 * Copies a host's ONEVENTSTRUCT into a record that owns its data, and later packs that record into
 * one contiguous block for a sink. PackEvent first has LayoutOf measure the block, then takes
 * zeroed memory from an EventBuffer, and fills in the structure, the attribute values and the
 * texts. The bytes belong to the buffer, while the EventBlock owns only what the copied VARIANTs
 * hold. So a block must be gone before its buffer is used again or trimmed.
 */
#include "events/event_notification.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/boundary.h"

COPCEventNotification::COPCEventNotification() : eventTime(orv::CurrentFileTime()) {}

COPCEventNotification::~COPCEventNotification() {
  // A VARIANT has no destructor, so the vector alone would leak the strings and arrays the values
  // own.
  for (VARIANT& value : attributes) VariantClear(&value);
}

// Leaves attributeIds empty, which is how PackedCount and PackedValue recognise a host's event and
// send its values unselected.
std::unique_ptr<COPCEventNotification> COPCEventNotification::FromHostEvent(const ONEVENTSTRUCT& event) {
  auto record = std::make_unique<COPCEventNotification>();
  record->changeMask = event.wChangeMask;
  record->newState = event.wNewState;
  record->source = orv::TextOf(event.szSource);
  record->eventTime = event.ftTime;
  record->message = orv::TextOf(event.szMessage);
  record->eventType = event.dwEventType;
  record->category = event.dwEventCategory;
  record->severity = event.dwSeverity;
  record->conditionName = orv::TextOf(event.szConditionName);
  record->subconditionName = orv::TextOf(event.szSubconditionName);
  record->quality = event.wQuality;
  record->ackRequired = event.bAckRequired;
  record->activeTime = event.ftActiveTime;
  record->cookie = event.dwCookie;
  record->actorId = orv::TextOf(event.szActorID);
  if (event.pEventAttributes == nullptr) return record;
  const DWORD count = event.dwNumEventAttrs;
  VARIANT empty;
  VariantInit(&empty);
  // Each element must be a valid VT_EMPTY before the copy, because VariantCopyInd clears its
  // destination first.
  record->attributes.assign(count, empty);
  for (DWORD i = 0; i < count; ++i) {
    // VariantCopyInd leaves the destination VT_EMPTY when it fails.
    VariantCopyInd(&record->attributes[i], &event.pEventAttributes[i]);
  }
  return record;
}

namespace orv {
namespace {

// Where each part of the block lies.
struct BlockLayout {
  size_t attributes;  // offset of the VARIANT array
  size_t texts;       // offset of the first text
  size_t size;        // 0: too large to allocate
};

// For example, RoundUp(73, 8) is 80 / 8 * 8 = 80, and RoundUp(72, 8) stays 72.
constexpr size_t RoundUp(size_t n, size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

size_t TextBytes(const WString& text) {
  return (text.size() + 1) * sizeof(WCHAR);
}

// The number of values the block carries.
size_t PackedCount(const COPCEventNotification& record, const std::vector<DWORD>* selected) {
  if (record.attributeIds.empty()) return record.attributes.size();
  return selected != nullptr ? selected->size() : 0;
}

// The value packed at `index`: the host's own, or the record's value of the
// selected attribute (null: the record has none).
const VARIANT* PackedValue(const COPCEventNotification& record, const std::vector<DWORD>* selected,
                           size_t index) {
  if (record.attributeIds.empty()) return &record.attributes[index];
  // `selected` is not null here: PackedCount gives 0 for a null one, so no index is asked for.
  const DWORD id = (*selected)[index];
  // Bounded by both vectors, so an id without a value counts as not found; the first of equal ids
  // wins.
  for (size_t i = 0; i < record.attributeIds.size() && i < record.attributes.size(); ++i) {
    if (record.attributeIds[i] == id) return &record.attributes[i];
  }
  return nullptr;
}

BlockLayout LayoutOf(const COPCEventNotification& record, const std::vector<DWORD>* selected) {
  BlockLayout layout{};
  layout.attributes = RoundUp(sizeof(ONEVENTSTRUCT), alignof(VARIANT));
  // Half the range leaves headroom. The checks below subtract from the limit instead of adding to
  // the size, so they cannot wrap; failing one returns with size still 0.
  const size_t limit = std::numeric_limits<size_t>::max() / 2;
  const size_t count = PackedCount(record, selected);
  if (count > (limit - layout.attributes) / sizeof(VARIANT)) return layout;
  // With 104-byte structures and 24-byte values, two attributes put the texts at 104 + 48 = 152.
  // Five empty texts then add one terminator each, 10 bytes, for a size of 162.
  layout.texts = layout.attributes + count * sizeof(VARIANT);
  size_t size = layout.texts;
  for (const WString* text :
       {&record.source, &record.message, &record.conditionName, &record.subconditionName, &record.actorId}) {
    if (TextBytes(*text) > limit - size) return layout;
    size += TextBytes(*text);
  }
  layout.size = size;
  return layout;
}

// Copies `text` with its terminator to `at`; returns the position after it.
WCHAR* PlaceText(WCHAR* at, const WString& text, LPWSTR* field) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size() * sizeof(WCHAR));
  at[text.size()] = 0;
  *field = at;
  return at + text.size() + 1;
}

}  // namespace

size_t EventBlockSize(const COPCEventNotification& record, const std::vector<DWORD>* selected) noexcept {
  return LayoutOf(record, selected).size;
}

// Empties the source, so that the values are cleared once, by the new owner.
EventBlock::EventBlock(EventBlock&& other) noexcept
    : event_(std::exchange(other.event_, nullptr)),
      values_(std::exchange(other.values_, nullptr)),
      count_(std::exchange(other.count_, 0)) {}

EventBlock::~EventBlock() {
  // Values not copied (after a failed copy) are still zero: VT_EMPTY.
  for (DWORD i = 0; i < count_; ++i) VariantClear(&values_[i]);
}

// A buffer keeps at most this much memory between events.
constexpr size_t kKeptBufferBytes = 64 * 1024;

void* EventBuffer::zeroed(size_t bytes) noexcept {
  if (bytes > capacity_) {
    // Rounds up to whole units: with 8-byte units, 105 bytes take 14 units, and the capacity
    // becomes 112. Old contents are not carried over, and a failed allocation also gives up the
    // old storage.
    const size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    storage_.reset(new (std::nothrow) std::max_align_t[units]);
    capacity_ = storage_ ? units * sizeof(std::max_align_t) : 0;
    if (!storage_) return nullptr;
  }
  // PackEvent relies on these zeros for null pointers and VT_EMPTY values.
  std::memset(storage_.get(), 0, bytes);
  return storage_.get();
}

void EventBuffer::trim() noexcept {
  if (capacity_ <= kKeptBufferBytes) return;
  storage_.reset();
  capacity_ = 0;
}

EventBlock PackEvent(const COPCEventNotification& record, EventBuffer& buffer,
                     const std::vector<DWORD>* selected) noexcept {
  EventBlock block;
  const BlockLayout layout = LayoutOf(record, selected);
  if (layout.size == 0) return block;
  auto* bytes = static_cast<unsigned char*>(buffer.zeroed(layout.size));
  if (bytes == nullptr) return block;
  auto* event = reinterpret_cast<ONEVENTSTRUCT*>(bytes);
  // From here the block tests true, so the failure below must return a fresh EventBlock instead of
  // this one.
  block.event_ = event;
  event->wChangeMask = record.changeMask;
  event->wNewState = record.newState;
  event->ftTime = record.eventTime;
  event->dwEventType = record.eventType;
  event->dwEventCategory = record.category;
  event->dwSeverity = record.severity;
  event->wQuality = record.quality;
  event->wReserved = 0;
  event->bAckRequired = record.ackRequired;
  event->ftActiveTime = record.activeTime;
  event->dwCookie = record.cookie;

  const auto count = static_cast<DWORD>(PackedCount(record, selected));
  if (count != 0) {
    auto* values = reinterpret_cast<VARIANT*>(bytes + layout.attributes);
    // Set before the copying starts, so that if a copy fails the block's destructor clears those
    // already made.
    block.values_ = values;
    block.count_ = count;
    for (DWORD i = 0; i < count; ++i) {
      const VARIANT* value = PackedValue(record, selected, i);
      if (value == nullptr) continue;  // zero-filled: VT_EMPTY
      if (FAILED(VariantCopy(&values[i], const_cast<VARIANT*>(value)))) return EventBlock();
    }
    event->pEventAttributes = values;
    event->dwNumEventAttrs = count;
  }

  // Must place exactly the texts LayoutOf measured; a text added to one must be added to the
  // other.
  auto* text = reinterpret_cast<WCHAR*>(bytes + layout.texts);
  text = PlaceText(text, record.source, &event->szSource);
  text = PlaceText(text, record.message, &event->szMessage);
  text = PlaceText(text, record.conditionName, &event->szConditionName);
  text = PlaceText(text, record.subconditionName, &event->szSubconditionName);
  PlaceText(text, record.actorId, &event->szActorID);
  return block;
}

}  // namespace orv
