// A reader of the DA 1.0 streams a client receives through
// IAdviseSink::OnDataChange, header-only and free of any platform type, so
// that the console client and Orvane's tests read streams with the same
// code. It checks the layout as it goes and refuses a stream that does not
// hold to it, with a reason:
//   data stream: group header (dwSize, dwItemCount, hClientGroup,
//     dwTransactionID, hrStatus; 20 bytes), dwItemCount item headers
//     (hClient, dwValueOffset, wQuality, wReserved; 12 bytes, or 20 with the
//     FILETIME of the time format), then the values in item order, each
//     starting where the previous one ended, the first right after the
//     headers, the last ending at dwSize. A value is 16 bytes (type word,
//     three reserved words, 8-byte value field); a string (VT_BSTR, 8) is
//     followed by its byte count (even), the characters and a zero
//     character.
//   write-complete stream: dwItemCount, hClientGroup, dwTransactionID,
//     hrStatus (16 bytes), then dwItemCount pairs of hClient and dwError.
// Integers are little-endian. `size` is the size of the memory block, which
// may be larger than the stream it holds (GlobalSize may round up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace opc_stream {

constexpr uint16_t kStringType = 8;  // VT_BSTR

struct Value {
  uint16_t type = 0;
  uint16_t reserved[3] = {0, 0, 0};
  uint8_t field[8] = {};   // the 8-byte value field, as written
  std::u16string text;     // a string's characters
  uint32_t byteCount = 0;  // a string's byte count, as written
  size_t size = 0;         // the bytes the value takes in the stream

  // The value field read as a T (the first sizeof(T) bytes).
  template <typename T>
  T as() const {
    static_assert(sizeof(T) <= sizeof(field), "the value field holds 8 bytes");
    T result;
    std::memcpy(&result, field, sizeof result);
    return result;
  }
};

struct Item {
  uint32_t clientHandle = 0;
  uint32_t valueOffset = 0;
  uint16_t quality = 0;
  uint16_t reserved = 0;
  uint64_t timestamp = 0;  // FILETIME (time format only): low part first
  Value value;
};

struct DataStream {
  uint32_t size = 0;
  uint32_t itemCount = 0;
  uint32_t groupClientHandle = 0;
  uint32_t transactionId = 0;
  uint32_t status = 0;
  std::vector<Item> items;
};

struct WriteResult {
  uint32_t clientHandle = 0;
  uint32_t error = 0;
};

struct WriteCompleteStream {
  uint32_t itemCount = 0;
  uint32_t groupClientHandle = 0;
  uint32_t transactionId = 0;
  uint32_t status = 0;
  std::vector<WriteResult> items;
};

namespace detail {

inline uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline uint16_t Read16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline bool Fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// Reads the value at `offset` of a stream `end` bytes long.
inline bool ReadValue(const uint8_t* bytes, size_t offset, size_t end, Value* value, std::string* error) {
  if (offset > end || end - offset < 16) return Fail(error, "a value runs past the end of the stream");
  const uint8_t* at = bytes + offset;
  value->type = Read16(at);
  for (int i = 0; i < 3; ++i) value->reserved[i] = Read16(at + 2 + 2 * i);
  std::memcpy(value->field, at + 8, sizeof value->field);
  value->size = 16;
  if (value->type != kStringType) return true;
  if (end - offset - 16 < 4) return Fail(error, "a string's byte count runs past the end of the stream");
  value->byteCount = Read32(at + 16);
  if (value->byteCount % 2 != 0) return Fail(error, "a string's byte count is odd");
  const size_t room = end - offset - 20;
  if (value->byteCount > room || room - value->byteCount < 2)
    return Fail(error, "a string runs past the end of the stream");
  const size_t length = value->byteCount / 2;
  value->text.resize(length);
  for (size_t i = 0; i < length; ++i) value->text[i] = static_cast<char16_t>(Read16(at + 20 + 2 * i));
  if (Read16(at + 20 + value->byteCount) != 0) return Fail(error, "a string lacks its zero character");
  value->size = 20 + value->byteCount + 2;
  return true;
}

}  // namespace detail

// Reads a data stream; `withTime` for "OPCSTMFORMATDATATIME". False, with
// the reason in `error`, when the block does not hold a well-formed stream.
inline bool ReadDataStream(const void* block, size_t size, bool withTime, DataStream* stream,
                           std::string* error = nullptr) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  *stream = DataStream();
  if (bytes == nullptr || size < 20) return detail::Fail(error, "shorter than the group header");
  stream->size = detail::Read32(bytes);
  stream->itemCount = detail::Read32(bytes + 4);
  stream->groupClientHandle = detail::Read32(bytes + 8);
  stream->transactionId = detail::Read32(bytes + 12);
  stream->status = detail::Read32(bytes + 16);
  const size_t end = stream->size;
  if (end > size) return detail::Fail(error, "dwSize is larger than the block");
  if (end < 20) return detail::Fail(error, "dwSize is smaller than the group header");
  const size_t headerSize = withTime ? 20 : 12;
  if (stream->itemCount > (end - 20) / headerSize)
    return detail::Fail(error, "the item headers run past dwSize");
  size_t expected = 20 + static_cast<size_t>(stream->itemCount) * headerSize;
  stream->items.resize(stream->itemCount);
  for (uint32_t i = 0; i < stream->itemCount; ++i) {
    const uint8_t* header = bytes + 20 + static_cast<size_t>(i) * headerSize;
    Item& item = stream->items[i];
    item.clientHandle = detail::Read32(header);
    item.valueOffset = detail::Read32(header + 4);
    item.quality = detail::Read16(header + 8);
    item.reserved = detail::Read16(header + 10);
    if (withTime) item.timestamp = detail::Read32(header + 12) | uint64_t{detail::Read32(header + 16)} << 32;
    if (item.valueOffset != expected)
      return detail::Fail(error, "item " + std::to_string(i) + "'s value is not where the previous one ends");
    if (!detail::ReadValue(bytes, expected, end, &item.value, error)) return false;
    expected += item.value.size;
  }
  if (expected != end) return detail::Fail(error, "the values end before dwSize");
  return true;
}

// Reads a write-complete stream. False, with the reason in `error`, when the
// block does not hold one.
inline bool ReadWriteCompleteStream(const void* block, size_t size, WriteCompleteStream* stream,
                                    std::string* error = nullptr) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  *stream = WriteCompleteStream();
  if (bytes == nullptr || size < 16) return detail::Fail(error, "shorter than the group header");
  stream->itemCount = detail::Read32(bytes);
  stream->groupClientHandle = detail::Read32(bytes + 4);
  stream->transactionId = detail::Read32(bytes + 8);
  stream->status = detail::Read32(bytes + 12);
  if (stream->itemCount > (size - 16) / 8) return detail::Fail(error, "the item entries run past the block");
  stream->items.resize(stream->itemCount);
  for (uint32_t i = 0; i < stream->itemCount; ++i) {
    const uint8_t* entry = bytes + 16 + static_cast<size_t>(i) * 8;
    stream->items[i].clientHandle = detail::Read32(entry);
    stream->items[i].error = detail::Read32(entry + 4);
  }
  return true;
}

}  // namespace opc_stream
