// The limit alarms of tags (the core's LevelAlarms) and the host's own
// events (UserAEMessage, UserAEMessageEx).
#pragma once

#include "core/level_alarms.h"
#include "core/library_state.h"
#include "events/event_notification.h"

namespace orv {

class ConditionDatabase;
class EventDelivery;

// The alarm states of a tag: its slot numbers, 0 for normal.
constexpr LONG kAlarmNormal = 0;

// The alarm state the tag's value and slots give now: the first enabled slot
// in alarm in the order 4, 1, 3, 2, or normal. Low slots (1, 2) are in alarm
// at or below their limit, high slots (3, 4) at or above it. The value is
// compared as a FLOAT: a value with no numeric form (text that is no number,
// an array, an object, whose conversion would run the object's own code) or
// a NaN is in alarm nowhere; a number beyond FLOAT's range compares as the
// infinity of its sign, so an extreme reading stays an alarm.
LONG AlarmStateOf(const CProcessTag& tag) ORV_REQUIRES(Library().lock);

class LimitAlarms final : public LevelAlarms {
 public:
  LimitAlarms(EventDelivery& delivery, ConditionDatabase& conditions) noexcept
      : delivery_(delivery), conditions_(conditions) {}

  // While the built-in alarms are on: moves the tag's alarm state to
  // AlarmStateOf, and on a change stamps alarmTime, moves the tag's
  // condition along and returns its event (none when no subscription exists
  // to receive it, the condition is disabled or no memory is left; the state
  // changes all the same).
  COPCEventNotification* Evaluate(CProcessTag& tag) noexcept override ORV_REQUIRES(Library().lock);
  void Publish(COPCEventNotification* record) noexcept override ORV_REQUIRES(Library().lock);
  void Destroy(COPCEventNotification* record) noexcept override;

 private:
  EventDelivery& delivery_;
  ConditionDatabase& conditions_;
};

// SetItemLevelAlarm and GetItemLevelAlarm: false for a handle that names no
// tag or a kind outside 1 to 4 (and, reading, a null pointer). Enabling a
// limit gives the tag its condition.
bool SetLevelAlarm(LibraryState& state, ConditionDatabase& conditions, DWORD handle, LONG kind, FLOAT limit,
                   DWORD severity, BOOL enabled);
bool GetLevelAlarm(LibraryState& state, DWORD handle, LONG kind, FLOAT* limit, DWORD* severity,
                   BOOL* enabled);

// UserAEMessage and UserAEMessageEx: one record, published to every
// subscription. Throw std::bad_alloc.
void PublishUserMessage(EventDelivery& delivery, const WCHAR* text, DWORD severity);
// `area` (null: none) is the area the event's source lies in, for the
// subscriptions' area filters.
void PublishHostEvent(EventDelivery& delivery, const ONEVENTSTRUCT& event, const WCHAR* area = nullptr);

}  // namespace orv
