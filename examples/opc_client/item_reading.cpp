// `properties`, `read` and `poll`: item values through IOPCItemProperties,
// which every Data Access 2.0 server offers and which needs no group.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

// These IDs are what ReadState asks for, in this order; it later picks values[0], values[1] and
// values[2] by the same positions.
constexpr DWORD kValueProperty = 2;
constexpr DWORD kQualityProperty = 3;
constexpr DWORD kTimestampProperty = 4;

// An item's value, quality and timestamp as its properties give them.
struct ItemState {
  std::string value;
  std::string type;
  // 0 is also what ReadState stores when the quality cannot be converted, and QualityText prints
  // it as "bad".
  WORD quality = 0;
  std::string time;
  // Poll uses this to decide whether to print again. It compares the printed text of value and
  // time, so two readings that print alike count as equal, while a newer timestamp alone makes
  // them differ.
  bool operator==(const ItemState& other) const {
    return value == other.value && type == other.type && quality == other.quality && time == other.time;
  }
};

std::string ItemWhat(const WString& item) {
  return "item '" + Narrow(item) + "'";
}

// Fetches the properties in a single call and fills *state only if each of them could be read; on
// failure *state stays as the caller passed it. Read and Poll both build on this.
HRESULT ReadState(IOPCItemProperties* properties, const WString& item, ItemState* state) {
  DWORD ids[] = {kValueProperty, kQualityProperty, kTimestampProperty};
  TaskMemory<VARIANT> values;
  TaskMemory<HRESULT> errors;
  // The interface takes a non-const string, so the item ID is copied into one whose buffer can be
  // passed.
  WString name = item;
  HRESULT result = properties->GetItemProperties(&name[0], 3, ids, values.out(), errors.out());
  if (FAILED(result)) return result;
  for (int i = 0; i < 3; ++i) {
    // The call as a whole can succeed while single properties fail. Any such failure becomes the
    // result; with several, the last one counts.
    if (FAILED(errors[i])) result = errors[i];
  }
  if (SUCCEEDED(result)) {
    state->value = ValueText(values[0]);
    state->type = TypeText(values[0].vt);
    Variant quality;
    // The server chooses the integer type of the quality, so it is converted first: a VT_I2 of 192
    // becomes the WORD 0x00C0.
    state->quality =
        SUCCEEDED(VariantChangeType(&quality.get(), &values[1], 0, VT_UI2)) ? quality.get().uiVal : 0;
    state->time = ValueText(values[2]);  // a VT_DATE in the server's local time
  }
  // The variants may own strings or arrays, which have to be released one by one. By now the state
  // holds its own text copies.
  for (int i = 0; i < 3; ++i) VariantClear(&values[i]);
  // Success codes such as S_FALSE are folded into S_OK.
  return FAILED(result) ? result : S_OK;
}

void PrintState(const WString& item, const ItemState& state) {
  std::printf("%-32s %-14s %-5s %-10s %s\n", Narrow(item).c_str(), state.value.c_str(), state.type.c_str(),
              QualityText(state.quality).c_str(), state.time.c_str());
}

// On failure *exitCode tells a lost server from one that lacks the interface; on success it is
// left alone, so callers keep their kExitOk.
bool PropertiesOf(Connection& connection, ComRef<IOPCItemProperties>* properties, int* exitCode) {
  if (connection.Query(IID_IOPCItemProperties, "item-properties interface", properties->outVoid()))
    return true;
  *exitCode = connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  return false;
}

}  // namespace

// Works in two steps: the first call lists the property IDs, the second gets their values by
// passing that same ID array back. Index i therefore means the same property in ids, descriptions,
// types, values and errors.
int ShowProperties(Connection& connection, const WString& item) {
  ComRef<IOPCItemProperties> properties;
  int exitCode = kExitOk;
  if (!PropertiesOf(connection, &properties, &exitCode)) return exitCode;
  DWORD count = 0;
  TaskMemory<DWORD> ids;
  TaskMemory<LPWSTR> descriptions;
  TaskMemory<VARTYPE> types;
  WString name = item;
  HRESULT result =
      properties->QueryAvailableProperties(&name[0], &count, ids.out(), descriptions.out(), types.out());
  if (FAILED(result)) return Report(ItemWhat(item), result);
  TaskMemory<VARIANT> values;
  TaskMemory<HRESULT> errors;
  result = properties->GetItemProperties(&name[0], count, ids.get(), values.out(), errors.out());
  if (FAILED(result)) {
    // Each description is an allocation of its own. The printing loop below frees them as it goes,
    // but it is not reached from here.
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(descriptions[i]);
    return Report("the properties of " + ItemWhat(item), result);
  }
  std::printf("%s\n", Narrow(item).c_str());
  for (DWORD i = 0; i < count; ++i) {
    // A property that cannot be read shows its error in the value column; the others still print
    // and the exit code stays kExitOk.
    const std::string value = SUCCEEDED(errors[i]) ? ValueText(values[i]) : ResultText(errors[i]);
    std::printf("  %5lu  %-24s %-6s %s\n", static_cast<unsigned long>(ids[i]),
                Narrow(descriptions[i]).c_str(), TypeText(types[i]).c_str(), value.c_str());
    CoTaskMemFree(descriptions[i]);
    VariantClear(&values[i]);
  }
  return kExitOk;
}

// A failing item is reported and the next one is still read, with the failure kept for the exit
// code. Only a lost server ends the loop early, since the remaining items could not be read
// either.
int Read(Connection& connection, const std::vector<WString>& items) {
  ComRef<IOPCItemProperties> properties;
  int exitCode = kExitOk;
  if (!PropertiesOf(connection, &properties, &exitCode)) return exitCode;
  for (const WString& item : items) {
    ItemState state;
    const HRESULT result = ReadState(properties.get(), item, &state);
    if (FAILED(result)) {
      const int failed = Report(ItemWhat(item), result);
      if (failed == kExitServerGone) return failed;
      exitCode = failed;
      continue;
    }
    PrintState(item, state);
  }
  return exitCode;
}

// Reads the items in rounds and prints those that changed. Unlike Read, it ends at the first item
// that fails.
int Poll(Connection& connection, const std::vector<WString>& items, const Options& options) {
  ComRef<IOPCItemProperties> properties;
  int exitCode = kExitOk;
  if (!PropertiesOf(connection, &properties, &exitCode)) return exitCode;
  std::vector<ItemState> last(items.size());
  // Kept apart from last so that the first reading of an item is printed whatever it contains.
  // Both vectors go by position, so an item named twice is tracked twice.
  std::vector<bool> seen(items.size(), false);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    for (size_t i = 0; i < items.size(); ++i) {
      ItemState state;
      const HRESULT result = ReadState(properties.get(), items[i], &state);
      if (FAILED(result)) return Report(ItemWhat(items[i]), result);
      if (seen[i] && state == last[i]) continue;
      PrintState(items[i], state);
      last[i] = state;
      seen[i] = true;
    }
    // Output to a pipe or file is buffered, so without this the changes would appear there late.
    std::fflush(stdout);
    DWORD wait = options.intervalMs;
    if (options.seconds != INFINITE) {
      const ULONGLONG elapsed = GetTickCount64() - start;
      // Widened before multiplying: ParseCount admits 999999999 seconds, which in milliseconds
      // does not fit a DWORD.
      const ULONGLONG total = static_cast<ULONGLONG>(options.seconds) * 1000;
      if (elapsed >= total) return kExitOk;
      // Shortens the last wait to end on time. With 5 seconds and an interval of 2000, the waits
      // are about 2000, 2000 and 1000 ms, then one more round is read before the return above.
      if (total - elapsed < wait) wait = static_cast<DWORD>(total - elapsed);
    }
    switch (connection.Wait(wait)) {
      case WaitEnd::kTimeUp:
        // Leaves only the switch; the outer loop starts the next round.
        break;
      case WaitEnd::kStopped:
        return kExitOk;
      case WaitEnd::kShutdownRequested:
        return kExitOk;  // main reports the request
      case WaitEnd::kServerGone:
        return Report("polling", connection.goneResult());
    }
  }
}

}  // namespace client
