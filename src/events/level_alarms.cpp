#include "events/level_alarms.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "core/boundary.h"
#include "events/conditions.h"
#include "events/event_delivery.h"

namespace orv {
namespace {

// The order in which the slots are tested.
constexpr LONG kSlotOrder[] = {4, 1, 3, 2};

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// A double as the FLOAT it compares as: beyond FLOAT's range, the infinity
// of its sign (the plain conversion would be undefined there).
float AsFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value)) return kNotANumber;
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The tag's value as the number its limits are compared with; NaN when it
// has no numeric form. Objects are not converted: the conversion would call
// the object (the host's or a client's code) with the global lock held.
float NumericValue(const VARIANT& value) {
  switch (value.vt) {
    case VT_R4:
      return value.fltVal;
    case VT_R8:
      return AsFloat(value.dblVal);
    case VT_I4:
      return AsFloat(value.lVal);
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return kNotANumber;
    default:
      break;
  }
  if ((value.vt & (VT_ARRAY | VT_BYREF)) != 0) return kNotANumber;
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_R8))) return kNotANumber;
  return AsFloat(number.dblVal);
}

bool InAlarm(const AlarmLimit& slot, LONG kind, float value) {
  if (slot.enabled == 0) return false;
  return kind <= 2 ? value <= slot.limit : value >= slot.limit;  // false for NaN
}

bool ValidKind(LONG kind) {
  return kind >= 1 && kind <= kAlarmSlots;
}

}  // namespace

LONG AlarmStateOf(const CProcessTag& tag) {
  AssertGlobalLockHeld();
  bool anyEnabled = false;
  for (const AlarmLimit& slot : tag.limitAlarms().limits) anyEnabled = anyEnabled || slot.enabled != 0;
  if (!anyEnabled) return kAlarmNormal;  // no conversion for the common case
  const float value = NumericValue(tag.value);
  for (LONG kind : kSlotOrder) {
    if (InAlarm(tag.limitAlarms().limits[kind - 1], kind, value)) return kind;
  }
  return kAlarmNormal;
}

COPCEventNotification* LimitAlarms::Evaluate(CProcessTag& tag) noexcept {
  AssertGlobalLockHeld();
  if (Library().builtInAlarms.load(std::memory_order_relaxed) == 0) return nullptr;
  const LONG state = AlarmStateOf(tag);
  if (state == tag.limitAlarms().state) return nullptr;
  // The tag has its limits' record already: a state other than normal is
  // reached only through an enabled limit, which made it.
  TagLimits& limits = tag.editLimitAlarms();
  limits.state = state;
  limits.time = CurrentFileTime();
  try {
    std::unique_ptr<COPCEventNotification> record = conditions_.transition(Library(), tag, state);
    if (!delivery_.anySubscription()) return nullptr;
    return record.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void LimitAlarms::Publish(COPCEventNotification* record) noexcept {
  AssertGlobalLockHeld();
  try {
    const EventRecord shared(record);
    delivery_.publish(shared);
  } catch (const std::bad_alloc&) {
    // The shared pointer has destroyed the record.
  }
}

void LimitAlarms::Destroy(COPCEventNotification* record) noexcept {
  delete record;
}

bool SetLevelAlarm(LibraryState& state, ConditionDatabase& conditions, DWORD handle, LONG kind, FLOAT limit,
                   DWORD severity, BOOL enabled) {
  LockGuard guard(state.lock);
  CProcessTag* tag = state.addressSpace.resolve(handle);
  if (tag == nullptr || !ValidKind(kind)) return false;
  try {
    tag->editLimitAlarms().limits[kind - 1] = AlarmLimit{limit, enabled != FALSE ? 1 : 0, severity};
    // A tag with an enabled limit has its condition from now on.
    if (enabled != FALSE) conditions.track(*tag);
  } catch (const std::bad_alloc&) {
    return false;  // no memory for the tag's limits: nothing changed
  }
  return true;
}

bool GetLevelAlarm(LibraryState& state, DWORD handle, LONG kind, FLOAT* limit, DWORD* severity,
                   BOOL* enabled) {
  if (limit == nullptr || severity == nullptr || enabled == nullptr) return false;
  LockGuard guard(state.lock);
  const CProcessTag* tag = state.addressSpace.resolve(handle);
  if (tag == nullptr || !ValidKind(kind)) return false;
  const AlarmLimit& slot = tag->limitAlarms().limits[kind - 1];
  *limit = slot.limit;
  *severity = slot.severity;
  *enabled = slot.enabled != 0 ? TRUE : FALSE;
  return true;
}

void PublishUserMessage(EventDelivery& delivery, const WCHAR* text, DWORD severity) {
  if (!delivery.anySubscription()) return;
  auto record = std::make_shared<COPCEventNotification>();
  record->source = OLESTR("User Message");
  record->message = TextOf(text);
  record->severity = severity;
  record->eventType = OPC_SIMPLE_EVENT;
  record->category = 1;
  delivery.publish(record);
}

void PublishHostEvent(EventDelivery& delivery, const ONEVENTSTRUCT& event, const WCHAR* area) {
  if (!delivery.anySubscription()) return;
  std::shared_ptr<COPCEventNotification> record = COPCEventNotification::FromHostEvent(event);
  record->area = TextOf(area);
  delivery.publish(record);
}

}  // namespace orv
