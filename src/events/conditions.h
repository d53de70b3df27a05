// The condition database of Orvane's own limit alarms: one condition,
// "Level", for every tag with an enabled limit, with its sub-conditions
// "Low Low Limit", "Low Limit", "High Limit" and "High High Limit" (the
// limit slots), and the state a client reads, acknowledges, enables and
// refreshes: active, acknowledged, enabled, the sub-condition in force, the
// times of activation, of the sub-condition, of the return to normal and of
// the acknowledgement, the quality, the acknowledger and the comment.
//
// A condition is made the first time one of its tag's limits is enabled (or
// the tag's alarm state changes) and kept until its tag goes; one whose limits
// are all disabled again is still listed while it is active or waits for an
// acknowledgement. Its cookie is the tag's handle, its source the tag's name,
// its area the tag's name up to its last qualifier (the branch it lies in).
//
// Everything here runs with the global lock held: conditions change with the
// tag updates that hold it, and every reader takes it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/library_state.h"
#include "events/event_notification.h"

namespace orv {

class EventFilter;

// The texts of the condition and of each alarm state (0 normal, 1 to 4 the
// limit slots).
extern const WCHAR kLevelConditionName[];
const WCHAR* SubconditionName(LONG state);
const WCHAR* StateMessage(LONG state);
// "Value <= 10" or "Value >= 90": how a slot's limit is tested.
WString SubconditionDefinition(LONG state, FLOAT limit);

struct LevelCondition {
  WString source;
  LONG state = 0;  // the sub-condition in force: a limit slot, or 0 when not active
  LONG lastActiveState = 0;
  bool enabled = true;
  bool acked = true;
  DWORD severity = 0;
  WORD quality = 0;
  FILETIME activeTime{};        // when the condition last became active
  FILETIME subconditionTime{};  // when the sub-condition in force became so
  FILETIME inactiveTime{};      // when it last returned to normal
  FILETIME ackTime{};
  WString acknowledger;
  WString comment;

  bool active() const { return state != 0; }
  // OPC_CONDITION_ENABLED, _ACTIVE and _ACKED as they are now.
  WORD stateBits() const;
};

class ConditionDatabase {
 public:
  ConditionDatabase() = default;
  ConditionDatabase(const ConditionDatabase&) = delete;
  ConditionDatabase& operator=(const ConditionDatabase&) = delete;

  // Forgets every condition (the address space was emptied).
  void clear() noexcept { byCookie_.clear(); }

  // The tag's condition, made when missing. Throws std::bad_alloc.
  LevelCondition& track(const CProcessTag& tag);
  // The condition of the tag named `source`, or null when the name is no
  // tag's or its tag has none.
  LevelCondition* find(LibraryState& state, WStringView source) ORV_REQUIRES(state.lock);
  // The tag whose condition `condition` is, or null when it has gone.
  CProcessTag* tagOf(LibraryState& state, const LevelCondition& condition, DWORD cookie) const
      ORV_REQUIRES(state.lock);

  // The tag's alarm state has become `newState` (its value and quality are
  // stored): updates its condition and returns the event, or null while the
  // condition is disabled. Throws std::bad_alloc.
  std::unique_ptr<COPCEventNotification> transition(LibraryState& state, CProcessTag& tag, LONG newState)
      ORV_REQUIRES(state.lock);

  // Acknowledges the condition: S_OK with the event in *record;
  // OPC_S_ALREADYACKED; OPC_E_INVALIDTIME when `activeTime` is not the time
  // it last became active; E_INVALIDARG for a cookie that is not the tag's.
  // Throws std::bad_alloc.
  HRESULT acknowledge(LibraryState& state, LevelCondition& condition, DWORD cookie,
                      const FILETIME* activeTime, const WCHAR* acknowledger, const WCHAR* comment,
                      std::unique_ptr<COPCEventNotification>* record) ORV_REQUIRES(state.lock);

  // Enables or disables the condition; the event of the change, or null when
  // it was so already. A disabled condition is inactive and raises nothing;
  // enabled again, it takes its tag's alarm state at once. Throws
  // std::bad_alloc.
  std::unique_ptr<COPCEventNotification> setEnabled(LibraryState& state, LevelCondition& condition,
                                                    CProcessTag& tag, bool enabled) ORV_REQUIRES(state.lock);

  // The conditions listed now, with their cookies: each with a live tag that
  // has an enabled limit, or that is active or waits for an acknowledgement.
  template <typename Visit>
  void forEach(LibraryState& state, Visit&& visit) ORV_REQUIRES(state.lock);

  // The event that describes the condition as it is now, `changeMask` the
  // change it announces (0 for a refresh). `withAttributes`: the values of
  // the attributes (acknowledge comment, areas, current value) are made.
  // Throws std::bad_alloc.
  std::unique_ptr<COPCEventNotification> describe(LibraryState& state, const LevelCondition& condition,
                                                  const CProcessTag& tag, WORD changeMask,
                                                  bool withAttributes) const ORV_REQUIRES(state.lock);

  // The area of a source: its name up to the last qualifier (empty at the
  // top level).
  static WString AreaOf(WStringView source, WCHAR qualifier);

 private:
  std::map<DWORD, LevelCondition> byCookie_;  // in handle order
};

template <typename Visit>
void ConditionDatabase::forEach(LibraryState& state, Visit&& visit) ORV_REQUIRES(state.lock) {
  for (auto entry = byCookie_.begin(); entry != byCookie_.end();) {
    CProcessTag* tag = tagOf(state, entry->second, entry->first);
    if (tag == nullptr) {
      entry = byCookie_.erase(entry);  // its tag has gone
      continue;
    }
    const LevelCondition& condition = entry->second;
    if (tag->limitAlarms().anyEnabled() || condition.active() || !condition.acked)
      visit(entry->first, condition, *tag);
    ++entry;
  }
}

}  // namespace orv
