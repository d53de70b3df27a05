// What one event subscription asks for: the filter every event is tested
// against before it is queued for the subscription, the attributes its
// events carry, and its state (active flag, client handle, buffer time,
// maximum size). A subscription's settings are one immutable object that a
// change replaces whole (SubscriptionSettings), so delivery reads them
// without a lock of their own.
#pragma once

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "events/event_notification.h"
#include "tagdb/name_pattern.h"

namespace orv {

// The categories Orvane's own events use: the host's messages, the limit
// alarms and the host's discrete conditions.
constexpr DWORD kCategorySystemMessage = 1;
constexpr DWORD kCategoryLevel = 2;
constexpr DWORD kCategoryDiscrete = 3;
bool IsKnownCategory(DWORD category);

// The attributes of condition events (QueryEventAttributes).
constexpr DWORD kAttributeAckComment = 1;    // VT_BSTR: the last acknowledgement's comment
constexpr DWORD kAttributeAreas = 2;         // VT_BSTR: the area of the source
constexpr DWORD kAttributeCurrentValue = 3;  // the tag's value when the event was raised

class EventFilter {
 public:
  // No filter: every event passes.
  EventFilter() = default;

  // The filter a client asked for; `qualifier` separates the levels of an
  // area's name. E_INVALIDARG for an event type outside
  // OPC_ALL_EVENTS, a low severity above the high one or a category Orvane
  // does not know; the filter is then not changed. Throws std::bad_alloc.
  HRESULT assign(DWORD eventTypes, DWORD categoryCount, const DWORD* categories, DWORD lowSeverity,
                 DWORD highSeverity, DWORD areaCount, const LPWSTR* areas, DWORD sourceCount,
                 const LPWSTR* sources, WCHAR qualifier);

  // True when `record` passes. Time: a hash look-up for a source named
  // exactly, one test per wildcard pattern and one per area pattern for each
  // level of the record's area.
  bool accepts(const COPCEventNotification& record) const;

  DWORD eventTypes() const { return eventTypes_; }
  const std::vector<DWORD>& categories() const { return categories_; }
  DWORD lowSeverity() const { return lowSeverity_; }
  DWORD highSeverity() const { return highSeverity_; }
  const std::vector<WString>& areas() const { return areas_; }
  const std::vector<WString>& sources() const { return sources_; }

 private:
  bool acceptsArea(const WString& area) const;
  bool acceptsSource(const WString& source) const;

  DWORD eventTypes_ = OPC_ALL_EVENTS;
  WCHAR qualifier_ = '.';
  std::vector<DWORD> categories_;  // empty: all
  DWORD lowSeverity_ = 0;
  DWORD highSeverity_ = 0xFFFFFFFF;
  std::vector<WString> areas_;    // as given; empty: all
  std::vector<WString> sources_;  // as given; empty: all
  std::vector<NamePattern> areaPatterns_;
  std::unordered_set<WString> exactSources_;
  std::vector<NamePattern> sourcePatterns_;  // the sources with wildcards
};

struct SubscriptionSettings {
  std::shared_ptr<const EventFilter> filter = std::make_shared<EventFilter>();
  // The attributes selected per category, in the client's order.
  std::vector<std::pair<DWORD, std::vector<DWORD>>> returned;
  BOOL active = TRUE;
  // Whether the library keeps the subscription's state (its own event-callback
  // object does): only then does an inactive subscription receive nothing. A
  // host's object keeps its own, and its subscriptions receive every event.
  bool stateKept = false;
  OPCHANDLE clientHandle = 0;
  DWORD bufferTime = 0;
  DWORD maxSize = 1;

  // The attributes selected for `category`, or null when none are.
  const std::vector<DWORD>* returnedFor(DWORD category) const;
};

using Settings = std::shared_ptr<const SubscriptionSettings>;

}  // namespace orv
