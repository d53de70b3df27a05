// The alarms-and-events side (src/events/): the event server interface object
// of each server object, the host's event-callback object, event
// subscriptions and the delivery of events to their sinks, the limit alarms
// of tags and the host's own messages. It uses the COM object layer
// (src/com/), the library core, the tag database and the platform layer; it
// reaches the server object that owns an event server only through IUnknown.
//
// This header: one event (COPCEventNotification), and the block it is handed
// to a sink in (PackEvent).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "orvane/opc.h"
#include "tagdb/process_tag.h"

// One event, complete and self-contained: every text and value is the
// record's own copy. A finished record is never changed again, so one record
// serves every subscription it goes to, on any thread (EventRecord).
class COPCEventNotification final {
 public:
  // Every field 0 or empty, the event time now (UTC).
  COPCEventNotification();
  // Clears the attribute values.
  ~COPCEventNotification();
  COPCEventNotification(const COPCEventNotification&) = delete;
  COPCEventNotification& operator=(const COPCEventNotification&) = delete;

  // A record of the host's event (UserAEMessageEx): every field as given but
  // wReserved; null strings are empty; the attribute values are deep copies
  // (VT_BYREF dereferenced, since the record outlives the host's call; a
  // value that cannot be copied becomes VT_EMPTY); a null pEventAttributes
  // gives no attributes. Throws std::bad_alloc.
  static std::unique_ptr<COPCEventNotification> FromHostEvent(const ONEVENTSTRUCT& event);

  WORD changeMask = 0;
  WORD newState = 0;
  orv::WString source;
  orv::WString message;
  orv::WString conditionName;
  orv::WString subconditionName;
  orv::WString actorId;
  FILETIME eventTime;
  FILETIME activeTime{};
  DWORD eventType = 0;
  DWORD category = 0;
  DWORD severity = 0;
  WORD quality = 0;
  BOOL ackRequired = FALSE;
  DWORD cookie = 0;
  // The host's events: the values sent with every event, in the host's
  // order. The library's condition events: the value of each attribute in
  // attributeIds, and each subscription receives those its client selected.
  std::vector<VARIANT> attributes;  // owned
  std::vector<DWORD> attributeIds;  // empty for the host's events
  // The area the event's source lies in, as the area filter sees it (empty:
  // none named).
  orv::WString area;
};

namespace orv {

// A finished record, shared by the subscriptions it is queued for.
using EventRecord = std::shared_ptr<const COPCEventNotification>;

// Memory that events are packed into, owned by one thread and reused from
// one event to the next: a delivery thread packs every event it delivers
// into its own buffer, so delivering takes no allocation once the buffer is
// large enough, and threads never contend for the heap.
class EventBuffer {
 public:
  EventBuffer() = default;
  EventBuffer(const EventBuffer&) = delete;
  EventBuffer& operator=(const EventBuffer&) = delete;

  // `bytes` zero-filled bytes, aligned for any type, valid until the next
  // call; null when no memory is left.
  void* zeroed(size_t bytes) noexcept;
  // Gives back memory an unusually large event made it keep.
  void trim() noexcept;

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
  size_t capacity_ = 0;  // in bytes
};

// The event in the form a sink receives it: one block that starts with the
// ONEVENTSTRUCT (104 bytes on 64-bit builds, 72 on 32-bit), followed by the
// attribute VARIANTs (24 or 16 bytes each, 8-aligned; copies of the record's values) and the
// five texts with their terminators, in the order source, message,
// condition, sub-condition, actor. Every pointer of the structure points
// into the block; an empty text is an empty string there, never null;
// pEventAttributes is null when there is no attribute. The block is the
// library's and is valid only during the call: the attribute copies are
// cleared when the EventBlock goes, with the pointers the block was made
// with, whatever a sink wrote into it.
class EventBlock {
 public:
  EventBlock() = default;
  EventBlock(EventBlock&& other) noexcept;
  EventBlock& operator=(EventBlock&&) = delete;
  ~EventBlock();

  ONEVENTSTRUCT* event() const { return event_; }
  explicit operator bool() const { return event_ != nullptr; }

 private:
  friend EventBlock PackEvent(const COPCEventNotification& record, EventBuffer& buffer,
                              const std::vector<DWORD>* selected) noexcept;
  ONEVENTSTRUCT* event_ = nullptr;
  VARIANT* values_ = nullptr;
  DWORD count_ = 0;
};

// Packs `record` into `buffer`; an empty block when the memory or an
// attribute copy cannot be had. The block lives in the buffer until the
// buffer's next use. `selected` (may be null: none) names the attributes the
// subscription asked for; it applies to records with attributeIds only,
// which then carry the selected values in that order (VT_EMPTY for an
// attribute the record does not have). The host's events carry their own.
EventBlock PackEvent(const COPCEventNotification& record, EventBuffer& buffer,
                     const std::vector<DWORD>* selected = nullptr) noexcept;

// The size of the block PackEvent makes for `record`; 0 when it would not fit
// in memory at all.
size_t EventBlockSize(const COPCEventNotification& record,
                      const std::vector<DWORD>* selected = nullptr) noexcept;

}  // namespace orv
