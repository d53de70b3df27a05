// Where a tag update meets the limit alarms. The event code implements this
// interface and installs it in the library state; until it does, no alarm is
// evaluated. The core only passes the records on: it never looks inside one.
#pragma once

class COPCEventNotification;

namespace orv {

class CProcessTag;

class LevelAlarms {
 public:
  // Evaluates the tag's limits against its new value; a new record, owned by
  // the caller, when the alarm state changed, else null. Global lock held.
  virtual COPCEventNotification* Evaluate(CProcessTag& tag) = 0;
  // Offers one record to every event subscription of every connection, then
  // destroys it. Called without the global lock.
  virtual void DeliverAndDestroy(COPCEventNotification* record) = 0;
  // Destroys a record that is not delivered (teardown).
  virtual void Destroy(COPCEventNotification* record) = 0;

 protected:
  ~LevelAlarms() = default;
};

}  // namespace orv
