/*
 * Creates a tree of tags in the Orvane library, moves their values with a small repeatable
 * simulation, and compares what the library holds with what was sent. The signal list is the
 * shared state: each entry keeps a tag's handle together with the value and quality last
 * published. Code that changes a tag updates that record too, because the final check compares the
 * two. Building has to succeed before stepping, recommissioning or arming alarms, since these look
 * up signals and use the handles and start date it sets. Nothing here locks, so a host whose
 * callbacks arrive on other threads must serialise its calls.
 */
#include "plant.h"

#include <cmath>
#include <cstdio>

#include "orvane/opc.h"

namespace demo {

namespace {

// OPC quality words: the two high bits of the low byte tell good (11), uncertain (01) and bad (00)
// apart.
constexpr WORD kGood = 0x00C0;
constexpr WORD kUncertain = 0x0040;
constexpr WORD kBad = 0x0000;

// Property IDs clients know: engineering units, description, high and low
// end of the range.
constexpr DWORD kPropertyUnits = 100;
constexpr DWORD kPropertyDescription = 101;
constexpr DWORD kPropertyHighEU = 102;
constexpr DWORD kPropertyLowEU = 103;

// Step picks an area with step % 4, so the list needs at least four entries. Step, Recommission
// and Report also spell some of these names out in full.
const char* const kAreas[] = {"Boiler1", "Boiler2", "Turbine", "Cooling"};

// A VARIANT that owns its contents for the length of a call.
class Value {
 public:
  // VariantInit makes the value VT_EMPTY, so the destructor can clear it even when nothing was
  // ever put in.
  Value() { VariantInit(&v_); }
  ~Value() { VariantClear(&v_); }
  // A plain copy would share the BSTR pointer, and both destructors would free the same string.
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  VARIANT& get() { return v_; }

 private:
  VARIANT v_;
};

// Clears first, so a VARIANT that held a string can be reused without leaking it. A type without a
// case of its own, VT_BSTR included, ends up as VT_R8.
void SetNumber(VARIANT& v, VARTYPE type, double number) {
  VariantClear(&v);
  v.vt = type;
  switch (type) {
    case VT_R4:
      v.fltVal = static_cast<float>(number);
      break;
    case VT_I2:
      v.iVal = static_cast<SHORT>(number);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(number);
      break;
    case VT_BOOL:
      // VARIANT_TRUE is -1, not 1; NumberOf turns it back into 1, so records of BOOL signals hold
      // just 0 or 1.
      v.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_DATE:
      v.date = number;
      break;
    default:
      // VT_R8 itself arrives here too, which is why the type is set again.
      v.vt = VT_R8;
      v.dblVal = number;
      break;
  }
}

void SetText(VARIANT& v, const WString& text) {
  VariantClear(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text.c_str());
}

// The inverse of SetNumber. Types without a case give NaN, which equals no number, so such a value
// cannot pass a comparison for equality.
double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_R4:
      return v.fltVal;
    case VT_R8:
      return v.dblVal;
    case VT_I2:
      return v.iVal;
    case VT_I4:
      return v.lVal;
    case VT_BOOL:
      return v.boolVal != VARIANT_FALSE ? 1 : 0;
    case VT_DATE:
      return v.date;
    default:
      return std::nan("");
  }
}

const char* TypeName(VARTYPE type) {
  switch (type) {
    case VT_R4:
      return "R4";
    case VT_R8:
      return "R8";
    case VT_I2:
      return "I2";
    case VT_I4:
      return "I4";
    case VT_BOOL:
      return "BOOL";
    case VT_BSTR:
      return "BSTR";
    case VT_DATE:
      return "DATE";
    default:
      return "?";
  }
}

// "2024-01-01 06:00:01.000" (UTC).
std::string TimeText(const FILETIME& stamp) {
  SYSTEMTIME t{};
  // The conversion fails for a FILETIME with its top bit set, and the text is then a question
  // mark.
  if (!FileTimeToSystemTime(&stamp, &t)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

// A value as its type reads: a number, true or false, a date and time (UTC),
// a text.
std::string ValueText(const VARIANT& v) {
  char text[64];
  switch (v.vt) {
    case VT_BSTR:
      return Narrow(v.bstrVal);
    case VT_BOOL:
      return v.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_DATE: {
      FILETIME stamp{};
      return ConvertVBDateToFileTime1(&v.date, &stamp) ? TimeText(stamp) : "?";
    }
    case VT_I4:
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(v.lVal));
      return text;
    default:
      std::snprintf(text, sizeof text, "%.3f", NumberOf(v));
      return text;
  }
}

// The range test matters as much as the type: RunHours is VT_R8 but has the range 0 to 0, so Step
// leaves it alone.
bool IsAnalog(const Signal& s) {
  return (s.type == VT_R4 || s.type == VT_R8) && s.high > s.low;
}

}  // namespace

// Each byte becomes one WCHAR with no decoding, so the text has to be plain ASCII, as the tag
// names are.
WString Widen(const std::string& text) {
  return WString(text.begin(), text.end());
}

// Lossy on purpose of display: a unit outside ASCII becomes '?', so a surrogate pair gives two of
// them.
std::string Narrow(const WString& text) {
  std::string out;
  for (WCHAR c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The new signal is appended before its tag is created, and stays in the list when a later call
// fails and nullptr is returned. The description must not be null for a VT_BSTR signal or when
// units are given, because it is turned into a string in both cases.
Signal* Plant::Add(const std::string& name, VARTYPE type, bool writable, double low, double high,
                   const char* units, const char* description) {
  Signal& s = signals_.emplace_back();
  s.name = Widen(name);
  s.type = type;
  s.writable = writable;
  s.low = low;
  s.high = high;
  // The size already counts this signal, so the first gets 0.37 radians and the second 0.74. The
  // offsets keep neighbouring signals from moving in unison.
  s.phase = static_cast<double>(signals_.size()) * 0.37;
  s.lastQuality = kUncertain;
  Value initial;
  if (type == VT_BSTR) {
    // For a text signal the description is the initial text: Mode starts as "Auto" this way.
    s.lastText = Widen(description);
    SetText(initial.get(), s.lastText);
  } else {
    // For the other types low is also the initial value. It is recorded without a round trip
    // through the tag's type, so it must be exact in that type: 0.1 in a VT_R4 signal would read
    // back as a slightly different number and count as a mismatch in Verify.
    s.lastNumber = type == VT_DATE ? startDate_ : low;
    SetNumber(initial.get(), type, s.lastNumber);
  }
  s.handle = CreateTagA(s.name.c_str(), initial.get(), s.lastQuality, writable ? TRUE : FALSE);
  if (s.handle == ORVANE_INVALID_HANDLE) return nullptr;
  ++stats_.tags;
  if (writable) ++stats_.writable;
  if (units != nullptr) {
    Value text;
    SetText(text.get(), Widen(units));
    Value highEU, lowEU;
    SetNumber(highEU.get(), VT_R8, high);
    SetNumber(lowEU.get(), VT_R8, low);
    // The initial value has served its purpose once the tag exists, so its VARIANT is reused for
    // the description.
    SetText(initial.get(), Widen(description));
    if (!SetTagProperties(s.handle, kPropertyUnits, OLESTR("EU Units"), text.get()) ||
        !SetTagProperties(s.handle, kPropertyDescription, OLESTR("Item Description"), initial.get()) ||
        !SetTagProperties(s.handle, kPropertyHighEU, OLESTR("High EU"), highEU.get()) ||
        !SetTagProperties(s.handle, kPropertyLowEU, OLESTR("Low EU"), lowEU.get())) {
      return nullptr;
    }
    // Counted only once the four calls have succeeded; a partial set adds nothing.
    stats_.properties += 4;
  }
  return &s;
}

bool Plant::Build() {
  // Hashing keeps creation and lookups constant-time; about twice the number
  // of tags and branches is a good size.
  SetHashing(1000);
  SetVendorInfoA(OLESTR("Orvane demo plant"));
  SetServerVersion(PLANT_VERSION_MAJOR, PLANT_VERSION_MINOR, PLANT_VERSION_BUILD);
  const DATE start = 45292.25;  // 1 January 2024, 06:00
  // A DATE counts days, with the time of day as the fraction, so .25 is six hours. This must be
  // set before the first Add, which gives it to VT_DATE signals as their initial value.
  startDate_ = start;

  // The &= does not short-circuit, so the remaining tags are still created after one fails, and
  // the result tells whether they all succeeded.
  bool ok = true;
  // Each area gets 4 * 12 pump, 3 * 5 valve and 2 * 6 tank tags, 75 in total; four areas and the
  // four Plant tags make 304.
  for (const char* area : kAreas) {
    const std::string a = area;
    for (int p = 1; p <= 4; ++p) {
      const std::string u = a + ".Pump" + std::to_string(p) + ".";
      ok &= Add(u + "Speed", VT_R8, false, 0, 3000, "rpm", "Shaft speed") != nullptr;
      ok &= Add(u + "SpeedSetpoint", VT_R8, true, 0, 3000, "rpm", "Speed setpoint") != nullptr;
      ok &= Add(u + "Current", VT_R4, false, 0, 120, "A", "Motor current") != nullptr;
      ok &= Add(u + "Temperature", VT_R8, false, 20, 90, "degC", "Bearing temperature") != nullptr;
      ok &= Add(u + "Vibration", VT_R4, false, 0, 12, "mm/s", "Vibration velocity") != nullptr;
      ok &= Add(u + "RunHours", VT_R8, false, 0, 0, nullptr, nullptr) != nullptr;
      ok &= Add(u + "Running", VT_BOOL, false, 0, 0, nullptr, nullptr) != nullptr;
      ok &= Add(u + "Starts", VT_I4, false, 0, 0, nullptr, nullptr) != nullptr;
      ok &= Add(u + "Mode", VT_BSTR, true, 0, 0, nullptr, "Auto") != nullptr;
      ok &= Add(u + "LastService", VT_DATE, true, 0, 0, nullptr, nullptr) != nullptr;
      ok &= Add(u + "AutoStart", VT_BOOL, true, 0, 0, nullptr, nullptr) != nullptr;
      // Here 20 is the starting value, not a limit: with low above high the signal has no range,
      // and CheckWrite lets its writes through.
      ok &= Add(u + "MaxStarts", VT_I4, true, 20, 0, nullptr, nullptr) != nullptr;
    }
    for (int v = 1; v <= 3; ++v) {
      const std::string u = a + ".Valve" + std::to_string(v) + ".";
      ok &= Add(u + "Position", VT_R4, false, 0, 100, "%", "Valve position") != nullptr;
      ok &= Add(u + "Setpoint", VT_R4, true, 0, 100, "%", "Position setpoint") != nullptr;
      ok &= Add(u + "Open", VT_BOOL, false, 0, 0, nullptr, nullptr) != nullptr;
      ok &= Add(u + "Cycles", VT_I4, false, 0, 0, nullptr, nullptr) != nullptr;
      ok &= Add(u + "State", VT_BSTR, false, 0, 0, nullptr, "Closed") != nullptr;
    }
    for (int t = 1; t <= 2; ++t) {
      const std::string u = a + ".Tank" + std::to_string(t) + ".";
      ok &= Add(u + "Level", VT_R8, false, 0, 12, "m", "Fill level") != nullptr;
      ok &= Add(u + "Temperature", VT_R8, false, 5, 80, "degC", "Medium temperature") != nullptr;
      ok &= Add(u + "Volume", VT_R8, false, 0, 450, "m3", "Volume held") != nullptr;
      ok &= Add(u + "Inflow", VT_R4, false, 0, 40, "m3/h", "Inflow") != nullptr;
      ok &= Add(u + "Outflow", VT_R4, false, 0, 40, "m3/h", "Outflow") != nullptr;
      ok &= Add(u + "HighLevel", VT_BOOL, false, 0, 0, nullptr, nullptr) != nullptr;
    }
  }
  ok &= Add("Plant.Status", VT_BSTR, false, 0, 0, nullptr, "Starting") != nullptr;
  ok &= Add("Plant.Heartbeat", VT_I4, false, 0, 0, nullptr, nullptr) != nullptr;
  ok &= Add("Plant.Shift", VT_I2, true, 0, 0, nullptr, nullptr) != nullptr;
  ok &= Add("Plant.Clock", VT_DATE, false, 0, 0, nullptr, nullptr) != nullptr;

  // Names are unique ignoring letter case: a second Plant.Status is refused.
  Value v;
  SetText(v.get(), OLESTR("again"));
  if (CreateTagA(OLESTR("PLANT.STATUS"), v.get(), kGood, FALSE) == ORVANE_INVALID_HANDLE) {
    ++stats_.refusedDuplicates;
  }
  return ok;
}

// A linear search that, unlike the library, respects letter case. The pointer stays good while
// signals are appended, since a deque does not move its elements then, and no code here erases
// one.
Signal* Plant::Find(const std::string& name) {
  const WString wide = Widen(name);
  for (Signal& s : signals_) {
    if (s.name == wide) return &s;
  }
  return nullptr;
}

// With inBatch set, the call belongs between StartUpdateTags and EndUpdateTags. A refused update
// leaves the record and the counters as they were.
bool Plant::Publish(Signal& signal, double number, WORD quality, bool inBatch) {
  Value v;
  SetNumber(v.get(), signal.type, number);
  const BOOL ok =
      inBatch ? UpdateTagToList(signal.handle, v.get(), quality) : UpdateTag(signal.handle, v.get(), quality);
  if (!ok) return false;
  // Read back from the VARIANT rather than copied from the argument, so that rounding to the tag's
  // type is in the record: 0.1 sent as VT_R4 is kept as about 0.1000000015, and Verify can compare
  // exactly.
  signal.lastNumber = NumberOf(v.get());
  signal.lastQuality = quality;
  ++(inBatch ? stats_.batchedUpdates : stats_.singleUpdates);
  return true;
}

// Text is published with good quality, either through the handle or through the tag's name; the
// two routes have separate counters.
bool Plant::PublishText(Signal& signal, const WString& text, bool byName) {
  Value v;
  SetText(v.get(), text);
  const BOOL ok = byName ? UpdateTagByNameA(signal.name.c_str(), v.get(), kGood)
                         : UpdateTag(signal.handle, v.get(), kGood);
  if (!ok) return false;
  signal.lastText = text;
  signal.lastQuality = kGood;
  ++(byName ? stats_.updatesByName : stats_.singleUpdates);
  return true;
}

bool Plant::Step(int step) {
  bool ok = true;
  // Every analog signal at once: clients see the whole step or none of it.
  ok &= StartUpdateTags() != FALSE;
  for (Signal& s : signals_) {
    // Writable analog signals are setpoints that belong to the clients; moving them here would
    // overwrite what a client wrote.
    if (!IsAnalog(s) || s.writable) continue;
    const double span = s.high - s.low;
    // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on each run from
    // the same seed.
    random_ = random_ * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 give a number from 0 up to but not including 1; centred
    // and scaled, that is noise of at most 1 % of the span either way.
    const double noise = (static_cast<double>(random_ >> 8) / 16777216.0 - 0.5) * 0.02 * span;
    // The sine swings between 10 % and 90 % of the range, so even with noise the value stays
    // inside it: a speed of 0 to 3000 runs from 300 to 2700, give or take 30. One swing takes
    // about 31 steps.
    const double number = s.low + span * (0.5 + 0.4 * std::sin(0.2 * step + s.phase)) + noise;
    // One vibration sensor has a loose connector every ninth step.
    const bool faulty = s.name == OLESTR("Turbine.Pump2.Vibration") && step % 9 == 0;
    // A faulty reading still carries its number; only the quality tells clients not to rely on it.
    ok &= Publish(s, number, faulty ? kBad : kGood, true);
  }
  ok &= EndUpdateTags() != FALSE;
  ++stats_.batches;

  // Status changes, one at a time.
  const std::string pump = std::string(kAreas[step % 4]) + ".Pump" + std::to_string(1 + step % 4) + ".";
  // Area and pump number come from the same remainder, so just four pumps take part: step 6 gives
  // remainder 2 and so Turbine.Pump3.
  Signal* running = Find(pump + "Running");
  Signal* starts = Find(pump + "Starts");
  Signal* mode = Find(pump + "Mode");
  if (running == nullptr || starts == nullptr || mode == nullptr) return false;
  // Combined with the choice of pump, each of the four toggles every 12 steps. Cooling.Pump4
  // starts at step 3, stops at step 15 and starts again at step 27; Starts goes up only on the
  // change to running.
  if (step % 3 == 0) {
    const bool nowRunning = running->lastNumber == 0;
    ok &= Publish(*running, nowRunning ? 1 : 0, kGood, false);
    if (nowRunning) ok &= Publish(*starts, starts->lastNumber + 1, kGood, false);
  }
  // Odd multiples of 7 write "Auto" and even ones "Manual": step 7 the first, step 14 the second.
  if (step % 7 == 0) ok &= PublishText(*mode, step % 14 == 0 ? OLESTR("Manual") : OLESTR("Auto"), true);

  // The plant clock and heartbeat carry the simulated time as their
  // timestamp, on purpose: the plant's day starts on 1 January 2024, 06:00,
  // and advances a second a step. It shows a host giving a timestamp of its
  // own (a device's time) through UpdateTagWithTimeStamp; clients see it
  // unchanged, however far it is from the wall clock.
  const DATE now = startDate_ + step / 86400.0;
  FILETIME stamp{};
  ok &= ConvertVBDateToFileTime1(&now, &stamp) != FALSE;
  Signal* clock = Find("Plant.Clock");
  Signal* heartbeat = Find("Plant.Heartbeat");
  Value v;
  SetNumber(v.get(), VT_DATE, now);
  ok &= UpdateTagWithTimeStamp(clock->handle, v.get(), kGood, stamp) != FALSE;
  // These two updates bypass Publish, so their records are kept by hand; without this Verify would
  // find them out of date.
  clock->lastNumber = now;
  clock->lastQuality = kGood;
  SetNumber(v.get(), VT_I4, step);
  ok &= UpdateTagWithTimeStamp(heartbeat->handle, v.get(), kGood, stamp) != FALSE;
  heartbeat->lastNumber = step;
  heartbeat->lastQuality = kGood;
  stats_.stampedUpdates += 2;

  if (step == 1) ok &= PublishText(*Find("Plant.Status"), OLESTR("Running"), false);
  return ok;
}

bool Plant::Recommission() {
  // Tank 2 of the cooling area goes out for inspection: its level sensor is
  // suspended first, then the tank's tags are removed (and its branch with
  // them) and created again afresh.
  Signal* level = Find("Cooling.Tank2.Level");
  if (level == nullptr || !SuspendTagUpdates(level->handle, TRUE)) return false;
  ++stats_.suspended;
  bool ok = SuspendTagUpdates(level->handle, FALSE) != FALSE;
  const WString prefix = OLESTR("Cooling.Tank2.");
  // Removal and creation are separate passes because the branch goes only when its last tag does;
  // replacing the six tags one by one would never empty it.
  for (Signal& s : signals_) {
    // The prefix ends in a dot, so it matches this tank's tags and not those of a unit whose name
    // merely begins the same way.
    if (s.name.compare(0, prefix.size(), prefix) != 0) continue;
    const DWORD old = s.handle;
    ok &= RemoveTag(old) != FALSE;
    ++stats_.removed;
    // Success here means the update fails: a TRUE from the library makes the whole method return
    // false.
    ok &= UpdateTag(old, Value().get(), kGood) == FALSE;  // the old handle is refused from now on
  }
  for (Signal& s : signals_) {
    if (s.name.compare(0, prefix.size(), prefix) != 0) continue;
    Value v;
    // SetNumber is enough because this tank has only numbers and a BOOL; a VT_BSTR signal would
    // come back as a VT_R8 tag.
    SetNumber(v.get(), s.type, s.low);
    // The signal keeps its place and phase and takes the new handle, so later steps go on
    // publishing to the new tag.
    s.handle = CreateTagA(s.name.c_str(), v.get(), kUncertain, s.writable ? TRUE : FALSE);
    ok &= s.handle != ORVANE_INVALID_HANDLE;
    s.lastNumber = NumberOf(v.get());
    s.lastQuality = kUncertain;
    ++stats_.recreated;
  }
  return ok;
}

bool Plant::ArmLevelAlarms() {
  // Tank levels swing between about 1.2 m and 10.8 m and bearing
  // temperatures up to about 83 degC, so with these limits some alarm comes
  // and goes every few seconds.
  bool ok = true;
  for (const Signal& s : signals_) {
    const WString& n = s.name;
    const auto endsWith = [&n](const WString& tail) {
      // The length test comes first because the subtraction is unsigned: for a name shorter than
      // the tail it would wrap, and compare would throw.
      return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(OLESTR("Level"))) {
      ok &= SetItemLevelAlarm(s.handle, ORVANE_ALARM_HIGH, 10.5f, 600, TRUE) != FALSE;
      ok &= SetItemLevelAlarm(s.handle, ORVANE_ALARM_LOW, 1.5f, 600, TRUE) != FALSE;
      ++stats_.levelAlarms;
    } else if (endsWith(OLESTR("Pump1.Temperature")) || endsWith(OLESTR("Pump3.Temperature"))) {
      // The bearing range of 20 to 90 peaks at 20 + 70 * 0.9 = 83, so 82 is passed briefly around
      // each peak. Including the pump in the tail keeps the tanks' Temperature tags out.
      ok &= SetItemLevelAlarm(s.handle, ORVANE_ALARM_HIGH, 82.0f, 700, TRUE) != FALSE;
      ++stats_.levelAlarms;
    }
  }
  return ok;
}

bool Plant::AcceptWrite(DWORD handle) {
  Signal* written = nullptr;
  for (Signal& s : signals_) {
    if (s.handle == handle) written = &s;
  }
  if (written == nullptr) return false;
  // The library stored the client's value in the tag, converted to the tag's
  // type; publishing it again gives every client the new value, quality good
  // and the time of the write.
  Value v;
  if (!ReadTag(handle, &v.get()) || !UpdateTag(handle, v.get(), kGood)) return false;
  if (v.get().vt == VT_BSTR) {
    // A null BSTR stands for an empty string, but a WString cannot be built from a null pointer.
    written->lastText = v.get().bstrVal != nullptr ? WString(v.get().bstrVal) : WString();
  } else {
    written->lastNumber = NumberOf(v.get());
  }
  // The record follows the client's write, so Verify expects the client's value and not the one
  // the simulation sent before it.
  written->lastQuality = kGood;
  ++stats_.writesAccepted;
  return true;
}

HRESULT Plant::CheckWrite(DWORD handle, const VARIANT& value) const {
  for (const Signal& s : signals_) {
    if (s.handle != handle) continue;
    // Only the analog setpoints have a range; a text is the library's to
    // convert or refuse.
    if (s.low >= s.high || value.vt == VT_BSTR) return S_OK;
    const double number = NumberOf(value);
    // Both ends are allowed: with a range of 0 to 3000, a write of 3000 is taken and 3000.5 is
    // refused.
    return number < s.low || number > s.high ? OPC_E_RANGE : S_OK;
  }
  // A handle of no signal is not refused at this stage; AcceptWrite returns false for it.
  return S_OK;
}

bool Plant::Verify(int* mismatches) const {
  *mismatches = 0;
  for (const Signal& s : signals_) {
    Value v;
    WORD quality = 0;
    if (!ReadTagWithTimeStamp(s.handle, &v.get(), &quality, nullptr)) {
      ++*mismatches;
      continue;
    }
    // Exact comparison of floating-point numbers works because the records hold the value as the
    // tag's type stores it. The type is compared as well, so a tag that changed type counts as a
    // mismatch even with an equal number.
    const bool same = s.type == VT_BSTR ? (v.get().vt == VT_BSTR && s.lastText == WString(v.get().bstrVal))
                                        : (v.get().vt == s.type && NumberOf(v.get()) == s.lastNumber);
    // Value and quality share one count, so a signal wrong in both adds one mismatch.
    if (!same || quality != s.lastQuality) ++*mismatches;
  }
  return *mismatches == 0;
}

void Plant::Report() const {
  std::printf(
      "\nA few tags as the library holds them (Plant.Clock and Plant.Heartbeat carry the plant's\n"
      "simulated time as their timestamp: its day starts 2024-01-01 06:00, a second a step):\n");
  const char* shown[] = {
      "Boiler1.Pump1.Speed", "Boiler1.Pump1.Running", "Boiler1.Pump1.Mode", "Turbine.Pump2.Vibration",
      "Cooling.Tank1.Level", "Plant.Status",          "Plant.Clock"};
  // The outer loop runs over the names, so rows come out in the order listed above; a name that
  // matches no signal prints no row.
  for (const char* name : shown) {
    for (const Signal& s : signals_) {
      if (s.name != Widen(name)) continue;
      Value v;
      WORD quality = 0;
      FILETIME stamp{};
      ReadTagWithTimeStamp(s.handle, &v.get(), &quality, &stamp);
      const char* q = quality == kGood ? "good" : quality == kBad ? "bad" : "uncertain";
      const std::string when = TimeText(stamp);
      std::printf("  %-26s %-5s %-23s %-9s %s UTC\n", name, TypeName(v.get().vt), ValueText(v.get()).c_str(),
                  q, when.c_str());
    }
  }
}

}  // namespace demo
