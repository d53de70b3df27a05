// The DA 1.0 stream formats: the byte blocks a 1.0 client receives through
// IAdviseSink::OnDataChange, in one fixed global-memory block each.
//
// A data stream ("OPCSTMFORMATDATA", "OPCSTMFORMATDATATIME") is a group
// header (OPCGROUPHEADER, 20 bytes), one item header per item (12 bytes, or
// 20 with the item's timestamp) and then the values, each directly after the
// previous one with no alignment gap. A write-complete stream
// ("OPCSTMFORMATWRITECOMPLETE") is a 16-byte group header and one 8-byte
// entry per item. Every integer is little-endian and every offset counts from
// the start of the block; the layout is the same on 32-bit and 64-bit builds.
//
// One value is 16 bytes: the type word, three reserved words (0) and the
// 8-byte value field at offset 8; a string follows them with its byte count
// (4 bytes), its characters up to the first zero character, and a zero
// character. What the 16 bytes carry, type by type, is StreamFormOf's.
#pragma once

#include <cstddef>
#include <vector>

#include "orvane/opc.h"

namespace orv {

constexpr size_t kStreamGroupHeaderSize = 20;
constexpr size_t kStreamItemHeaderSize = 12;          // "OPCSTMFORMATDATA"
constexpr size_t kStreamItemHeaderWithTimeSize = 20;  // "OPCSTMFORMATDATATIME"
constexpr size_t kStreamValueSize = 16;
constexpr size_t kWriteStreamGroupHeaderSize = 16;
constexpr size_t kWriteStreamItemHeaderSize = 8;

// The numbers the three format names are registered under, the same for
// every data object of the process (a client learns them by registering the
// same names). A name whose registration failed has the number 0, which no
// FORMATETC matches.
struct StreamFormats {
  CLIPFORMAT data = 0;
  CLIPFORMAT dataWithTime = 0;
  CLIPFORMAT writeComplete = 0;
};
const StreamFormats& RegisteredStreamFormats();

// How a value of one type goes into a stream.
//   kInline: the value field holds the whole value (the numbers, booleans,
//     dates, currency, errors, VT_EMPTY and VT_NULL; VT_DECIMAL fills all 16
//     bytes, as it does in a VARIANT). Only the type's own bytes are copied;
//     the rest of the field is 0.
//   kString: VT_BSTR; the characters follow the 16 bytes, and the value
//     field is 0: the library's string pointer would mean nothing to the
//     client (another process, or a copy freed when the call returns).
//   kWithheld: a value that holds a pointer (an array, a reference, an
//     interface, a record) or a type no VARIANT holds. Its pointer would
//     point at nothing a client can reach (a block in another process, or a
//     copy the library frees right after the call), and a client that
//     followed it would read freed or foreign memory. Such a value goes as
//     VT_EMPTY with an empty value field, and its item header carries
//     quality bad (0), so that no client can mistake it for a value.
enum class StreamValueForm { kInline, kString, kWithheld };
StreamValueForm StreamFormOf(VARTYPE type);

// The bytes AppendStreamValue writes for `value`.
size_t StreamValueSize(const VARIANT& value);

// Writes `value` at `at` (StreamValueSize bytes) and returns that size.
size_t AppendStreamValue(const VARIANT& value, BYTE* at);

// A fixed global-memory block, freed with its owner.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  // A zero-filled block of `size` bytes; empty when the memory cannot be had.
  explicit GlobalBlock(size_t size);
  ~GlobalBlock();
  GlobalBlock(GlobalBlock&& other) noexcept;
  GlobalBlock& operator=(GlobalBlock&& other) noexcept;
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  HGLOBAL handle() const { return handle_; }
  BYTE* bytes() const { return static_cast<BYTE*>(handle_); }  // fixed: the handle is the pointer
  size_t size() const { return size_; }

 private:
  HGLOBAL handle_ = nullptr;
  size_t size_ = 0;
};

// One item of a data stream, copied out of its item under the lock.
struct StreamItem {
  StreamItem() { VariantInit(&value); }
  StreamItem(StreamItem&& other) noexcept;
  StreamItem& operator=(StreamItem&&) = delete;
  StreamItem(const StreamItem&) = delete;
  ~StreamItem() { VariantClear(&value); }

  DWORD clientHandle = 0;
  WORD quality = 0;
  FILETIME timestamp{};
  VARIANT value;
};

// A data stream of `items` in their order: with each item's timestamp when
// `withTime`. Empty when the block would exceed 4 GB (its size field is 32
// bits) or cannot be had.
GlobalBlock BuildDataStream(DWORD groupClientHandle, DWORD transactionId, bool withTime,
                            const std::vector<StreamItem>& items);

// A write-complete stream: entry i carries clientHandles[i] and results[i]
// (the two are as long). Empty when the block cannot be had.
GlobalBlock BuildWriteCompleteStream(DWORD groupClientHandle, DWORD transactionId,
                                     const std::vector<DWORD>& clientHandles,
                                     const std::vector<HRESULT>& results);

}  // namespace orv
