// The DA 1.0 stream builder and the client's stream reader: any list of
// values (every type word, strings with and without zero characters, arrays,
// references, interfaces) built into both data formats and a write-complete
// stream, and the raw input read as a stream of each kind.
//
// Checked beyond the sanitizers: what the builder writes, the reader reads
// back whole; dwSize is the block's size; every value sits right after the
// previous one; a string carries its characters up to its first zero
// character; a value with a pointer in it goes as VT_EMPTY with quality bad
// and never with its pointer; only the type's own bytes of the value field
// are copied.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "groups/data_stream.h"
#include "opc_client/data_stream_reader.h"

namespace {

constexpr size_t kMaxItems = 64;
constexpr size_t kMaxText = 300;

void CheckAt(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "data_stream_fuzzer: check at line %d failed\n", line);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

std::vector<orv::StreamItem> BuildItems(FuzzedDataProvider& input) {
  std::vector<orv::StreamItem> items;
  const size_t count = input.ConsumeIntegralInRange<size_t>(0, kMaxItems);
  for (size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    items.emplace_back();
    orv::StreamItem& item = items.back();
    item.clientHandle = input.ConsumeIntegral<DWORD>();
    item.quality = input.ConsumeIntegral<WORD>();
    item.timestamp.dwLowDateTime = input.ConsumeIntegral<DWORD>();
    item.timestamp.dwHighDateTime = input.ConsumeIntegral<DWORD>();
    if (input.ConsumeBool()) {
      std::vector<WCHAR> text(input.ConsumeIntegralInRange<size_t>(0, kMaxText));
      for (WCHAR& c : text)
        c = static_cast<WCHAR>(input.ConsumeIntegralInRange<int>(0, 3) == 0 ? 0 : 'a' + (c % 26));
      item.value.vt = VT_BSTR;
      item.value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } else {
      // Any other type word with any payload: the builder may read the
      // payload only as the type's own bytes and never follow it.
      std::vector<BYTE> payload = input.ConsumeBytes<BYTE>(sizeof(VARIANT));
      payload.resize(sizeof(VARIANT));
      std::memcpy(&item.value, payload.data(), sizeof(VARIANT));
      if (item.value.vt == VT_BSTR) item.value.vt = VT_I4;
    }
  }
  return items;
}

size_t CharsBeforeZero(BSTR text) {
  size_t n = 0;
  const size_t length = text != nullptr ? SysStringLen(text) : 0;
  while (n < length && text[n] != 0) ++n;
  return n;
}

void CheckDataStream(const std::vector<orv::StreamItem>& items, bool withTime) {
  orv::GlobalBlock block = orv::BuildDataStream(0x1234, 99, withTime, items);
  Check(static_cast<bool>(block));
  opc_stream::DataStream stream;
  Check(opc_stream::ReadDataStream(block.bytes(), block.size(), withTime, &stream));
  Check(stream.size == block.size() && stream.items.size() == items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const VARIANT& value = items[i].value;
    const opc_stream::Item& read = stream.items[i];
    Check(read.clientHandle == items[i].clientHandle && read.reserved == 0);
    // A decimal fills the words after its type; every other value leaves them 0.
    if (value.vt != VT_DECIMAL) {
      for (uint16_t reserved : read.value.reserved) Check(reserved == 0);
    }
    switch (orv::StreamFormOf(value.vt)) {
      case orv::StreamValueForm::kString:
        Check(read.value.type == VT_BSTR && read.value.as<uint64_t>() == 0);
        Check(read.value.text.size() == CharsBeforeZero(value.bstrVal));
        Check(read.quality == items[i].quality);
        break;
      case orv::StreamValueForm::kWithheld:
        Check(read.value.type == VT_EMPTY && read.value.as<uint64_t>() == 0 && read.quality == 0);
        break;
      case orv::StreamValueForm::kInline:
        Check(read.value.type == value.vt && read.quality == items[i].quality);
        if (value.vt == VT_DECIMAL) {
          Check(std::memcmp(read.value.reserved, reinterpret_cast<const BYTE*>(&value) + 2, 6) == 0);
          Check(std::memcmp(read.value.field, reinterpret_cast<const BYTE*>(&value) + 8, 8) == 0);
        } else {
          // The bytes past the type's own are 0 (the payload here is random).
          uint64_t expected = 0;
          std::memcpy(&expected, reinterpret_cast<const BYTE*>(&value) + 8, 8);
          const uint64_t field = read.value.as<uint64_t>();
          Check((field & ~expected) == 0);
        }
        break;
    }
    if (withTime) {
      Check(read.timestamp ==
            (uint64_t{items[i].timestamp.dwHighDateTime} << 32 | items[i].timestamp.dwLowDateTime));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The raw input as streams: refused or read, never read past its end.
  opc_stream::DataStream raw;
  opc_stream::ReadDataStream(data, size, true, &raw);
  opc_stream::ReadDataStream(data, size, false, &raw);
  opc_stream::WriteCompleteStream rawWrites;
  opc_stream::ReadWriteCompleteStream(data, size, &rawWrites);

  FuzzedDataProvider input(data, size);
  std::vector<orv::StreamItem> items = BuildItems(input);
  CheckDataStream(items, true);
  CheckDataStream(items, false);

  std::vector<DWORD> handles;
  std::vector<HRESULT> results;
  for (const orv::StreamItem& item : items) {
    handles.push_back(item.clientHandle);
    results.push_back(static_cast<HRESULT>(item.quality * 0x10001u));
  }
  orv::GlobalBlock writes = orv::BuildWriteCompleteStream(7, 8, handles, results);
  Check(static_cast<bool>(writes) && writes.size() == 16 + 8 * items.size());
  opc_stream::WriteCompleteStream stream;
  Check(opc_stream::ReadWriteCompleteStream(writes.bytes(), writes.size(), &stream));
  for (size_t i = 0; i < items.size(); ++i)
    Check(stream.items[i].clientHandle == handles[i] &&
          stream.items[i].error == static_cast<uint32_t>(results[i]));

  // The random payloads are not values to release.
  for (orv::StreamItem& item : items) {
    if (item.value.vt != VT_BSTR) item.value.vt = VT_EMPTY;
  }
  return 0;
}
