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
  // the caller, when the alarm state changed, else null. Global lock held
  // (the core's callers hold it as state.lock, the implementation requires
  // Library().lock and asserts it).
  virtual COPCEventNotification* Evaluate(CProcessTag& tag) = 0;
  // Takes the record and queues it for every event subscription of every
  // connection. Called with the global lock still held, once every client
  // item holds the update (or the whole batch): so events are queued in the
  // order of the updates that raised them, and no subscriber hears of an
  // alarm before the items show its value. It never waits for a client: the
  // sinks are called later, on the event code's own threads, without the
  // lock.
  virtual void Publish(COPCEventNotification* record) = 0;
  // Destroys a record that is not delivered (teardown).
  virtual void Destroy(COPCEventNotification* record) = 0;

 protected:
  ~LevelAlarms() = default;
};

}  // namespace orv
