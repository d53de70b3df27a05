/*
 * Turns changes of a tag's alarm state into condition records and event notifications. A new alarm
 * state goes through transition, which finds or makes the record with track, updates it and has
 * describe build the event; acknowledge and setEnabled also change the record first and describe
 * it afterwards. Records are keyed by tag handle and also hold the tag's name, which tagOf
 * compares, so that a record is not taken for that of a later tag with the same handle. Callers
 * hold the global lock throughout, since the records and the address space are read and changed
 * together.
 */
#include "events/conditions.h"

#include <cstdio>
#include <new>

#include "core/boundary.h"
#include "events/event_filter.h"

namespace orv {
namespace {

struct StateText {
  const WCHAR* message;
  const WCHAR* subcondition;
};

// Indexed by alarm state.
constexpr StateText kStateTexts[] = {
    {OLESTR("Normal Condition"), OLESTR("Normal")},
    {OLESTR("Low Low Limit Exceeded"), OLESTR("Low Low Limit")},
    {OLESTR("Low Limit Exceeded"), OLESTR("Low Limit")},
    {OLESTR("High Limit Exceeded"), OLESTR("High Limit")},
    {OLESTR("High High Limit Exceeded"), OLESTR("High High Limit")},
};

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Slots count from 1 but the limits array from 0, so state 3 reads limits[2]. State 0 has no slot
// and must be answered first, or the index would be -1.
DWORD SeverityOf(const CProcessTag& tag, LONG state) {
  return state == 0 ? 0 : tag.limitAlarms().limits[state - 1].severity;
}

// A BSTR value; VT_EMPTY when memory runs out.
VARIANT TextValue(const WString& text) {
  // The type stays VT_EMPTY until the allocation has succeeded, so a failure never yields a
  // VT_BSTR with a null pointer. Empty text still gives a VT_BSTR, of length zero.
  VARIANT value;
  VariantInit(&value);
  value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (value.bstrVal != nullptr) value.vt = VT_BSTR;
  return value;
}

// A copy of the tag's value. Objects are not copied: their AddRef would run
// foreign code under the global lock.
VARIANT ValueCopy(const VARIANT& tagValue) {
  VARIANT value;
  VariantInit(&value);
  if (tagValue.vt == VT_UNKNOWN || tagValue.vt == VT_DISPATCH) return value;
  if (FAILED(VariantCopy(&value, const_cast<VARIANT*>(&tagValue)))) VariantInit(&value);
  return value;
}

}  // namespace

const WCHAR kLevelConditionName[] = OLESTR("Level");

// Indexes the table without a range check: the state must be 0 to 4.
const WCHAR* SubconditionName(LONG state) {
  return kStateTexts[state].subcondition;
}

const WCHAR* StateMessage(LONG state) {
  return kStateTexts[state].message;
}

// States 1 and 2 are the low limits and trip at or below their value, 3 and 4 at or above it. %g
// keeps six significant digits, so a limit of 1234567 reads 1.23457e+06. The text is plain ASCII,
// so it can be widened one character at a time.
WString SubconditionDefinition(LONG state, FLOAT limit) {
  char text[64];
  std::snprintf(text, sizeof text, "Value %s %g", state <= 2 ? "<=" : ">=", static_cast<double>(limit));
  WString definition;
  for (const char* c = text; *c != 0; ++c) definition.push_back(static_cast<WCHAR>(*c));
  return definition;
}

WORD LevelCondition::stateBits() const {
  WORD bits = 0;
  if (enabled) bits |= OPC_CONDITION_ENABLED;
  if (active()) bits |= OPC_CONDITION_ACTIVE;
  if (acked) bits |= OPC_CONDITION_ACKED;
  return bits;
}

// With '.' as qualifier, "Plant.Line1.Temp" gives "Plant.Line1"; a name without a qualifier gives
// an empty area.
WString ConditionDatabase::AreaOf(WStringView source, WCHAR qualifier) {
  const size_t cut = source.rfind(qualifier);
  return cut == WStringView::npos ? WString() : WString(source.substr(0, cut));
}

LevelCondition& ConditionDatabase::track(const CProcessTag& tag) {
  LevelCondition& condition = byCookie_[tag.handle];
  if (!tag.itemIdEquals(condition.source)) {
    // New, or left by a removed tag whose handle this one reuses.
    condition = LevelCondition();
    condition.source = tag.itemId();
    condition.quality = tag.quality;
  }
  return condition;
}

// A handle alone does not prove identity, because a new tag can reuse it; the name must match as
// well.
CProcessTag* ConditionDatabase::tagOf(LibraryState& state, const LevelCondition& condition,
                                      DWORD cookie) const {
  CProcessTag* tag = state.addressSpace.resolve(cookie);
  if (tag == nullptr || !tag->itemIdEquals(condition.source)) return nullptr;
  return tag;
}

LevelCondition* ConditionDatabase::find(LibraryState& state, WStringView source) {
  CProcessTag* tag = state.addressSpace.lookup(source);
  if (tag == nullptr || !tag->isTag()) return nullptr;
  auto entry = byCookie_.find(tag->handle);
  if (entry == byCookie_.end() || tagOf(state, entry->second, entry->first) == nullptr) return nullptr;
  const LevelCondition& condition = entry->second;
  // Mirrors the test in forEach, so that a lookup by name and a listing agree: with no limit
  // enabled, a condition that is inactive and acknowledged counts as absent.
  if (!tag->limitAlarms().anyEnabled() && !condition.active() && condition.acked) return nullptr;
  return &entry->second;
}

std::unique_ptr<COPCEventNotification> ConditionDatabase::transition(LibraryState& state, CProcessTag& tag,
                                                                     LONG newState) {
  LevelCondition& condition = track(tag);
  // Stored before the early returns, so the quality stays current even while the condition is
  // disabled or its state is unchanged.
  condition.quality = tag.quality;
  if (!condition.enabled) return nullptr;
  const LONG oldState = condition.state;
  if (oldState == newState) return nullptr;
  const FILETIME now = tag.limitAlarms().time;
  // The old values are kept because the change mask below is worked out by comparing them with the
  // updated record.
  const bool wasAcked = condition.acked;
  const DWORD oldSeverity = condition.severity;
  condition.state = newState;
  condition.severity = SeverityOf(tag, newState);
  if (newState != 0) {
    // Moving between slots, such as 3 to 4, keeps the activation time, which acknowledge compares
    // with the one the client sends.
    if (oldState == 0) condition.activeTime = now;
    condition.subconditionTime = now;
    condition.lastActiveState = newState;
    condition.acked = false;  // every new sub-condition asks for an acknowledgement
  } else {
    // The acknowledged flag is left alone, so an unacknowledged alarm stays listed after its
    // return to normal.
    condition.inactiveTime = now;
  }
  WORD mask = OPC_CHANGE_MESSAGE;
  // Going from 0 to 3 changes the active state; 3 to 4 changes only the sub-condition; 4 to 0
  // changes the active state again.
  if ((oldState == 0) != (newState == 0)) mask |= OPC_CHANGE_ACTIVE_STATE;
  if (oldState != 0 && newState != 0) mask |= OPC_CHANGE_SUBCONDITION;
  if (oldSeverity != condition.severity) mask |= OPC_CHANGE_SEVERITY;
  if (wasAcked != condition.acked) mask |= OPC_CHANGE_ACK_STATE;
  return describe(state, condition, tag, mask, true);
}

HRESULT ConditionDatabase::acknowledge(LibraryState& state, LevelCondition& condition, DWORD cookie,
                                       const FILETIME* activeTime, const WCHAR* acknowledger,
                                       const WCHAR* comment, std::unique_ptr<COPCEventNotification>* record) {
  CProcessTag* tag = tagOf(state, condition, cookie);
  if (tag == nullptr) return E_INVALIDARG;
  if (activeTime != nullptr && !SameTime(*activeTime, condition.activeTime)) return OPC_E_INVALIDTIME;
  if (condition.acked) return OPC_S_ALREADYACKED;
  // Everything that can fail before anything changes.
  WString who = TextOf(acknowledger);
  WString why = TextOf(comment);
  // Set before describe runs, so that the event's state bits already show the acknowledgement.
  condition.acked = true;
  condition.ackTime = CurrentFileTime();
  condition.acknowledger = std::move(who);
  condition.comment = std::move(why);
  try {
    *record = describe(state, condition, *tag, OPC_CHANGE_ACK_STATE, true);
    (*record)->actorId = condition.acknowledger;
    (*record)->eventTime = condition.ackTime;
  } catch (const std::bad_alloc&) {
    record->reset();  // acknowledged all the same; no event
  }
  return S_OK;
}

std::unique_ptr<COPCEventNotification> ConditionDatabase::setEnabled(LibraryState& state,
                                                                     LevelCondition& condition,
                                                                     CProcessTag& tag, bool enabled) {
  if (condition.enabled == enabled) return nullptr;
  const FILETIME now = CurrentFileTime();
  WORD mask = OPC_CHANGE_ENABLE_STATE;
  condition.enabled = enabled;
  if (!enabled) {
    if (condition.active()) {
      mask |= OPC_CHANGE_ACTIVE_STATE;
      condition.inactiveTime = now;
    }
    condition.state = 0;
    condition.severity = 0;
  } else {
    // The tag may have entered an alarm while transition was ignoring it, so its present state is
    // taken over as a new, unacknowledged activation.
    const LONG alarm = tag.limitAlarms().state;
    if (alarm != 0) {
      mask |= OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_ACK_STATE;
      condition.state = alarm;
      condition.lastActiveState = alarm;
      condition.severity = SeverityOf(tag, alarm);
      condition.activeTime = condition.subconditionTime = now;
      condition.acked = false;
    }
  }
  auto record = describe(state, condition, tag, mask, true);
  // Replaces the time chosen by describe, which for an inactive condition is its last return to
  // normal and may be long past.
  record->eventTime = now;
  return record;
}

std::unique_ptr<COPCEventNotification> ConditionDatabase::describe(LibraryState& state,
                                                                   const LevelCondition& condition,
                                                                   const CProcessTag& tag, WORD changeMask,
                                                                   bool withAttributes) const {
  auto record = std::make_unique<COPCEventNotification>();
  record->changeMask = changeMask;
  record->newState = condition.stateBits();
  record->source = condition.source;
  record->area = AreaOf(condition.source, state.addressSpace.qualifierChar());
  record->eventTime = condition.active() ? condition.subconditionTime : condition.inactiveTime;
  record->activeTime = condition.activeTime;
  record->conditionName = kLevelConditionName;
  record->message = StateMessage(condition.state);
  record->subconditionName = SubconditionName(condition.state);
  record->severity = condition.severity;
  record->eventType = OPC_CONDITION_EVENT;
  record->category = kCategoryLevel;
  record->quality = condition.quality;
  record->ackRequired = condition.acked ? FALSE : TRUE;
  record->cookie = tag.handle;
  if (withAttributes) {
    // Identifiers and values are matched by position, so both lists must keep the same order.
    record->attributeIds = {kAttributeAckComment, kAttributeAreas, kAttributeCurrentValue};
    // With the room reserved, the pushes need not allocate, so none can throw and lose a BSTR just
    // made.
    record->attributes.reserve(3);
    record->attributes.push_back(TextValue(condition.comment));
    record->attributes.push_back(TextValue(record->area));
    record->attributes.push_back(ValueCopy(tag.value));
  }
  return record;
}

}  // namespace orv
