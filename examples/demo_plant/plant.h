// The demo plant: an address space of areas, units and signals, and a small
// simulation that drives it through the Orvane host API.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "orvane/orvane.h"

namespace demo {

using WString = std::basic_string<WCHAR>;

WString Widen(const std::string& text);
std::string Narrow(const WString& text);

// One published tag and what the simulation needs to drive it.
struct Signal {
  WString name;
  DWORD handle = ORVANE_INVALID_HANDLE;
  VARTYPE type = VT_R8;
  bool writable = false;
  double low = 0;  // analog range
  double high = 0;
  double phase = 0;
  // What the simulation last published, to check the library's copy against.
  double lastNumber = 0;
  WString lastText;
  WORD lastQuality = 0;
};

struct Statistics {
  int tags = 0;
  int writable = 0;
  int properties = 0;
  int batches = 0;
  int batchedUpdates = 0;
  int singleUpdates = 0;
  int updatesByName = 0;
  int stampedUpdates = 0;
  int refusedDuplicates = 0;
  int suspended = 0;
  int removed = 0;
  int recreated = 0;
  int writesAccepted = 0;
  int levelAlarms = 0;  // tags with limit alarms armed
};

class Plant {
 public:
  // Creates the whole address space; false when a tag cannot be created.
  bool Build();
  // One simulation step: every analog signal in one batch, then status
  // changes one at a time, by handle, by name and with timestamps.
  bool Step(int step);
  // Takes one tank out of service and puts it back: removal and re-creation.
  bool Recommission();
  // Arms limit alarms on the tank levels and some bearing temperatures.
  bool ArmLevelAlarms();
  // A client wrote the tag `handle` (the host's write callback): publishes
  // the written value to every client. False for a handle of no signal.
  bool AcceptWrite(DWORD handle);
  // Decides a client's write before it is stored (the host's write-result
  // callback): a setpoint outside its range is refused with OPC_E_RANGE,
  // every other value is taken.
  HRESULT CheckWrite(DWORD handle, const VARIANT& value) const;
  // Reads every tag back and compares it with what was published last.
  bool Verify(int* mismatches) const;
  void Report() const;

  const Statistics& stats() const { return stats_; }

 private:
  Signal* Add(const std::string& name, VARTYPE type, bool writable, double low, double high,
              const char* units, const char* description);
  bool Publish(Signal& signal, double number, WORD quality, bool inBatch);
  bool PublishText(Signal& signal, const WString& text, bool byName);
  Signal* Find(const std::string& name);

  std::deque<Signal> signals_;  // stable addresses
  Statistics stats_;
  uint32_t random_ = 12345;
  double startDate_ = 0;
};

}  // namespace demo
