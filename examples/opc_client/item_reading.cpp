// `properties`, `read` and `poll`: item values through IOPCItemProperties,
// which every Data Access 2.0 server offers and which needs no group.
#include <cstdio>
#include <string>
#include <vector>

#include "call_timer.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

// Reads OPC items as properties, without a group, and prints them for three commands. Each command
// first gets the properties interface through PropertiesOf and returns the exit code that sets if
// it fails. Read and Poll fetch value, quality and timestamp together in ReadState, which fills an
// ItemState for PrintState to write. ShowProperties instead asks the server which properties the
// item has and then reads exactly those. Each call on that interface runs inside a PendingCall
// whose scope ends as soon as the call returns.
constexpr DWORD kValueProperty = 2;
constexpr DWORD kQualityProperty = 3;
constexpr DWORD kTimestampProperty = 4;

// An item's value, quality and timestamp as its properties give them.
struct ItemState {
  Field value;
  std::string type;
  WORD quality = 0;
  std::string time;
  // Poll prints an item again when this is false. Values are compared by their text, so readings
  // that print alike count as equal, while a new timestamp alone is a change.
  bool operator==(const ItemState& other) const {
    return value.text == other.value.text && type == other.type && quality == other.quality &&
           time == other.time;
  }
};

std::string ItemWhat(const WString& item) {
  return "item '" + Narrow(item) + "'";
}

HRESULT ReadState(IOPCItemProperties* properties, const WString& item, ItemState* state) {
  DWORD ids[] = {kValueProperty, kQualityProperty, kTimestampProperty};
  TaskMemory<VARIANT> values;
  TaskMemory<HRESULT> errors;
  // The interface takes a writable string pointer, so the const name is copied first.
  WString name = item;
  HRESULT result = E_FAIL;
  {
    PendingCall call("reading the item's properties (GetItemProperties)");
    result = properties->GetItemProperties(&name[0], 3, ids, values.out(), errors.out());
  }
  if (FAILED(result)) return result;
  // A property can fail on its own while the call succeeds. One failure fails the whole item, and
  // *state is then left as it was.
  for (int i = 0; i < 3; ++i) {
    if (FAILED(errors[i])) result = errors[i];
  }
  if (SUCCEEDED(result)) {
    state->value = ValueField(values[0]);
    state->type = TypeText(values[0].vt);
    // A quality sent as another integer type is converted, so a VT_I2 of 192 becomes the WORD
    // 0xC0; one that cannot be converted counts as 0, which is bad quality.
    Variant quality;
    state->quality =
        SUCCEEDED(VariantChangeType(&quality.get(), &values[1], 0, VT_UI2)) ? quality.get().uiVal : 0;
    state->time = ValueText(values[2]);  // a VT_DATE in the server's local time
  }
  // Needed after a failed property too, since the other variants may own a string or array that
  // freeing the block alone would leak.
  for (int i = 0; i < 3; ++i) VariantClear(&values[i]);
  return FAILED(result) ? result : S_OK;
}

void PrintState(Records& records, const WString& item, const ItemState& state) {
  records.Write(ValueFields(Narrow(item), state.value, state.type, state.quality, state.time));
}

// Where the values' timestamps come from, and the heading.
void StartValues(Records& records) {
  Note(records.format(), "(timestamp: the tag's own, from its properties, in the server's local time)\n");
  records.Heading();
}

bool PropertiesOf(Connection& connection, ComRef<IOPCItemProperties>* properties, int* exitCode) {
  if (connection.Query(IID_IOPCItemProperties, "item-properties interface", properties->outVoid()))
    return true;
  *exitCode = connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  return false;
}

}  // namespace

int ShowProperties(Connection& connection, const WString& item, const Options& options) {
  ComRef<IOPCItemProperties> properties;
  int exitCode = kExitOk;
  if (!PropertiesOf(connection, &properties, &exitCode)) return exitCode;
  DWORD count = 0;
  TaskMemory<DWORD> ids;
  TaskMemory<LPWSTR> descriptions;
  TaskMemory<VARTYPE> types;
  WString name = item;
  HRESULT result = E_FAIL;
  {
    PendingCall call("listing the item's properties (QueryAvailableProperties)");
    result =
        properties->QueryAvailableProperties(&name[0], &count, ids.out(), descriptions.out(), types.out());
  }
  if (FAILED(result)) return Report(ItemWhat(item), result);
  TaskMemory<VARIANT> values;
  TaskMemory<HRESULT> errors;
  {
    PendingCall call("reading the item's properties (GetItemProperties)");
    // Passing back the ids just received keeps index i on the same property in all five arrays.
    result = properties->GetItemProperties(&name[0], count, ids.get(), values.out(), errors.out());
  }
  if (FAILED(result)) {
    // Each description is an allocation of its own, freed here or in the printing loop below.
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(descriptions[i]);
    return Report("the properties of " + ItemWhat(item), result);
  }
  if (options.format == Format::kText) {
    std::printf("%s\n", DisplayName(Narrow(item)).c_str());
    std::printf("(the timestamp property is the tag's own, in the server's local time)\n");
  }
  Records records(options.format, {{"id", 7}, {"description", 25}, {"type", 7}, {"value", 0}});
  if (options.format == Format::kCsv) records.Heading();
  for (DWORD i = 0; i < count; ++i) {
    // A property that cannot be read shows its error as the value, and the command still returns
    // kExitOk.
    const Field value = SUCCEEDED(errors[i]) ? ValueField(values[i]) : Text(ResultText(errors[i]));
    // The text form indents the properties under the item's name.
    const std::string id = (options.format == Format::kText ? "  " : "") + std::to_string(ids[i]);
    records.Write({Number(id), Text(Narrow(descriptions[i])), Text(TypeText(types[i])), value});
    CoTaskMemFree(descriptions[i]);
    VariantClear(&values[i]);
  }
  return kExitOk;
}

int Read(Connection& connection, const std::vector<WString>& items, const Options& options) {
  ComRef<IOPCItemProperties> properties;
  int exitCode = kExitOk;
  if (!PropertiesOf(connection, &properties, &exitCode)) return exitCode;
  Records records(options.format, ValueColumns());
  StartValues(records);
  for (const WString& item : items) {
    ItemState state;
    const HRESULT result = ReadState(properties.get(), item, &state);
    if (FAILED(result)) {
      const int failed = Report(ItemWhat(item), result);
      // A failed item does not stop the rest: with A, B, C and B unknown, A and C are printed and
      // B's code is returned. Only a lost server ends the loop.
      if (failed == kExitServerGone) return failed;
      exitCode = failed;
      continue;
    }
    PrintState(records, item, state);
  }
  return exitCode;
}

int Poll(Connection& connection, const std::vector<WString>& items, const Options& options) {
  ComRef<IOPCItemProperties> properties;
  int exitCode = kExitOk;
  if (!PropertiesOf(connection, &properties, &exitCode)) return exitCode;
  Records records(options.format, ValueColumns());
  StartValues(records);
  std::vector<ItemState> last(items.size());
  // Makes the first round print every item, even one whose state equals a default ItemState.
  std::vector<bool> seen(items.size(), false);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    for (size_t i = 0; i < items.size(); ++i) {
      ItemState state;
      const HRESULT result = ReadState(properties.get(), items[i], &state);
      if (FAILED(result)) return Report(ItemWhat(items[i]), result);
      if (seen[i] && state == last[i]) continue;
      PrintState(records, items[i], state);
      last[i] = state;
      seen[i] = true;
    }
    std::fflush(stdout);
    DWORD wait = options.intervalMs;
    if (options.seconds != INFINITE) {
      const ULONGLONG elapsed = GetTickCount64() - start;
      // In 64 bits, as large second counts overflow a DWORD in milliseconds. With 5 seconds and an
      // interval of 2000, rounds at about 0, 2000 and 4000 ms are followed by a wait of 1000 and a
      // last round at 5000.
      const ULONGLONG total = static_cast<ULONGLONG>(options.seconds) * 1000;
      if (elapsed >= total) return kExitOk;
      if (total - elapsed < wait) wait = static_cast<DWORD>(total - elapsed);
    }
    switch (connection.Wait(wait)) {
      case WaitEnd::kTimeUp:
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
