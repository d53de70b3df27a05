/*
 * Builds the byte blocks of the 1.0 streams in memory the caller then owns. A data stream is made
 * in two passes over the same items: DataStreamSize adds up what StreamValueSize gives for each
 * value, then BuildDataStream allocates once and writes headers and values, with AppendStreamValue
 * returning how far to move on. Both passes take a value's form from StreamFormOf, so the sizes
 * summed and the bytes written must be changed together, or the second pass runs past the block.
 * Failure comes back as an empty GlobalBlock, not as an exception from the builders' own checks.
 */
#include "groups/data_stream.h"

#include "tagdb/process_tag.h"
#include "tagdb/stored_value.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace orv {
namespace {

constexpr size_t kValueFieldOffset = 8;
constexpr size_t kLargestStream = 0xFFFFFFFF;  // dwSize is 32 bits

// Copied bytewise because `at` need not be aligned: values follow strings of any length without
// padding.
void Put32(BYTE* at, DWORD value) {
  std::memcpy(at, &value, sizeof value);
}

void Put16(BYTE* at, WORD value) {
  std::memcpy(at, &value, sizeof value);
}

// The bytes of the value field a type of the inline form uses.
size_t InlineWidth(VARTYPE type) {
  // VT_DECIMAL is missing here because AppendStreamValue copies it whole without asking. A further
  // type that StreamFormOf calls inline needs a case here, or its type word would go out with an
  // empty value field.
  switch (type) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    default:
      return 0;  // VT_EMPTY, VT_NULL
  }
}

// The characters a string value carries: those before its first zero
// character (a null BSTR is the empty string).
size_t StreamStringLength(BSTR text) {
  if (text == nullptr) return 0;
  // SysStringLen reads the stored length and so counts zero characters inside the string: for 'A',
  // 0, 'B' it gives 3, while the loop stops at 1.
  const size_t length = SysStringLen(text);
  size_t count = 0;
  while (count < length && text[count] != 0) ++count;
  return count;
}

size_t ItemHeaderSize(bool withTime) {
  return withTime ? kStreamItemHeaderWithTimeSize : kStreamItemHeaderSize;
}

// The block's size, or 0 when it would not fit its 32-bit size field.
size_t DataStreamSize(bool withTime, const std::vector<StreamItem>& items) {
  const size_t count = items.size();
  // Tested with the larger header before anything is multiplied, so the product cannot wrap where
  // size_t is 32 bits. Without timestamps the limit refuses nothing that would fit, since each
  // value adds at least 16 bytes to its 12-byte header. A real size is at least 20, which leaves 0
  // free to mean failure.
  if (count > (kLargestStream - kStreamGroupHeaderSize) / kStreamItemHeaderWithTimeSize) return 0;
  size_t total = kStreamGroupHeaderSize + count * ItemHeaderSize(withTime);
  for (const StreamItem& item : items) {
    const size_t value = StreamValueSize(item.value);
    // Written as a subtraction because total + value could wrap; total never exceeds the limit
    // here, so the difference cannot.
    if (value > kLargestStream - total) return 0;
    total += value;
  }
  return total;
}

}  // namespace

const StreamFormats& RegisteredStreamFormats() {
  // The names are registered once, on the first call; later calls return the same numbers,
  // including a 0 from a failed registration.
  static const StreamFormats formats = [] {
    StreamFormats registered;
    registered.data = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATA")));
    registered.dataWithTime =
        static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATATIME")));
    registered.writeComplete =
        static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATWRITECOMPLETE")));
    return registered;
  }();
  return formats;
}

StreamValueForm StreamFormOf(VARTYPE type) {
  // Strings are picked out first: a BSTR is a pointer too, but its characters can be sent in its
  // place.
  if (type == VT_BSTR) return StreamValueForm::kString;
  // A value that owns nothing is whole in its VARIANT; anything else holds
  // a pointer.
  return OwnsNothing(type) ? StreamValueForm::kInline : StreamValueForm::kWithheld;
}

size_t StreamValueSize(const VARIANT& value) {
  if (StreamFormOf(value.vt) != StreamValueForm::kString) return kStreamValueSize;
  // The 1 is the closing zero character. "AB" takes 16 + 4 + 3 * 2 = 26 bytes, and a null BSTR 22.
  return kStreamValueSize + sizeof(DWORD) + (StreamStringLength(value.bstrVal) + 1) * sizeof(WCHAR);
}

size_t AppendStreamValue(const VARIANT& value, BYTE* at) {
  // Clears the reserved words and whatever part of the value field the type leaves unused, so no
  // stray bytes of the VARIANT reach the client. A VT_I2 then sets only bytes 0-1 and 8-9.
  std::memset(at, 0, kStreamValueSize);
  const auto* held = reinterpret_cast<const BYTE*>(&value);
  switch (StreamFormOf(value.vt)) {
    case StreamValueForm::kInline:
      Put16(at, value.vt);
      if (value.vt == VT_DECIMAL) {
        // The decimal fills the VARIANT's first 16 bytes but its first word,
        // which is the type.
        std::memcpy(at + sizeof(WORD), held + sizeof(WORD), kStreamValueSize - sizeof(WORD));
      } else {
        std::memcpy(at + kValueFieldOffset, held + kValueFieldOffset, InlineWidth(value.vt));
      }
      return kStreamValueSize;
    case StreamValueForm::kString: {
      Put16(at, VT_BSTR);
      const size_t length = StreamStringLength(value.bstrVal);
      BYTE* text = at + kStreamValueSize;
      // The byte count leaves out the closing zero: "AB" gives 4, though 6 bytes follow it.
      Put32(text, static_cast<DWORD>(length * sizeof(WCHAR)));
      // A null BSTR has length 0 and must not be handed to memcpy.
      if (length != 0) std::memcpy(text + sizeof(DWORD), value.bstrVal, length * sizeof(WCHAR));
      Put16(text + sizeof(DWORD) + length * sizeof(WCHAR), 0);
      return kStreamValueSize + sizeof(DWORD) + (length + 1) * sizeof(WCHAR);
    }
    case StreamValueForm::kWithheld:
      break;  // VT_EMPTY, every byte 0
  }
  return kStreamValueSize;
}

GlobalBlock::GlobalBlock(size_t size) {
  handle_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (handle_ != nullptr) size_ = size;
}

GlobalBlock::~GlobalBlock() {
  if (handle_ != nullptr) GlobalFree(handle_);
}

// The source is left without a handle, so its destructor frees nothing.
GlobalBlock::GlobalBlock(GlobalBlock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), size_(std::exchange(other.size_, 0)) {}

GlobalBlock& GlobalBlock::operator=(GlobalBlock&& other) noexcept {
  // Without this test a self-move would free the block it is meant to keep.
  if (this == &other) return *this;
  if (handle_ != nullptr) GlobalFree(handle_);
  handle_ = std::exchange(other.handle_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

// The VARIANT is taken over bit by bit, and the source is then reset to VT_EMPTY; otherwise both
// destructors would clear the same string or array.
StreamItem::StreamItem(StreamItem&& other) noexcept
    : clientHandle(other.clientHandle),
      quality(other.quality),
      timestamp(other.timestamp),
      value(other.value) {
  VariantInit(&other.value);
}

GlobalBlock BuildDataStream(DWORD groupClientHandle, DWORD transactionId, bool withTime,
                            const std::vector<StreamItem>& items) {
  const size_t size = DataStreamSize(withTime, items);
  if (size == 0) return GlobalBlock();
  GlobalBlock block(size);
  if (!block) return block;
  BYTE* bytes = block.bytes();
  Put32(bytes + 0, static_cast<DWORD>(size));
  Put32(bytes + 4, static_cast<DWORD>(items.size()));
  Put32(bytes + 8, groupClientHandle);
  Put32(bytes + 12, transactionId);
  Put32(bytes + 16, 0);  // hrStatus
  const size_t headerSize = ItemHeaderSize(withTime);
  // Values start after the last item header. With "AB" and a VT_I4 and no timestamps, the first
  // lies at 20 + 2 * 12 = 44, the second at 44 + 26 = 70, and the block ends at 86.
  size_t valueOffset = kStreamGroupHeaderSize + items.size() * headerSize;
  for (size_t i = 0; i < items.size(); ++i) {
    const StreamItem& item = items[i];
    BYTE* header = bytes + kStreamGroupHeaderSize + i * headerSize;
    const bool withheld = StreamFormOf(item.value.vt) == StreamValueForm::kWithheld;
    Put32(header + 0, item.clientHandle);
    // The cast loses nothing: DataStreamSize has already held the whole block to 32 bits.
    Put32(header + 4, static_cast<DWORD>(valueOffset));
    Put16(header + 8, withheld ? kQualityBad : item.quality);
    Put16(header + 10, 0);  // wReserved
    if (withTime) {
      Put32(header + 12, item.timestamp.dwLowDateTime);
      Put32(header + 16, item.timestamp.dwHighDateTime);
    }
    valueOffset += AppendStreamValue(item.value, bytes + valueOffset);
  }
  return block;
}

GlobalBlock BuildWriteCompleteStream(DWORD groupClientHandle, DWORD transactionId,
                                     const std::vector<DWORD>& clientHandles,
                                     const std::vector<HRESULT>& results) {
  // The results set the number of entries, so clientHandles must hold at least as many. Three
  // results make a block of 16 + 3 * 8 = 40 bytes; none makes a bare header. Unlike a data stream,
  // the header begins with the count and has no size field.
  const size_t count = results.size();
  if (count > (kLargestStream - kWriteStreamGroupHeaderSize) / kWriteStreamItemHeaderSize)
    return GlobalBlock();
  GlobalBlock block(kWriteStreamGroupHeaderSize + count * kWriteStreamItemHeaderSize);
  if (!block) return block;
  BYTE* bytes = block.bytes();
  Put32(bytes + 0, static_cast<DWORD>(count));
  Put32(bytes + 4, groupClientHandle);
  Put32(bytes + 8, transactionId);
  Put32(bytes + 12, 0);  // hrStatus
  for (size_t i = 0; i < count; ++i) {
    BYTE* entry = bytes + kWriteStreamGroupHeaderSize + i * kWriteStreamItemHeaderSize;
    Put32(entry + 0, clientHandles[i]);
    Put32(entry + 4, static_cast<DWORD>(results[i]));
  }
  return block;
}

}  // namespace orv
