/*
 * Stores a name in one of three forms and gives each back as WCHAR text. Short text stays inline
 * as it is, somewhat longer text inline as bytes if every unit fits in one, and the rest goes to a
 * malloc block. Assignment picks the form and records it in the first header byte, which must be
 * tested before the units are read or freed.
 */
#include "tagdb/tag_name.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orv {

namespace {

constexpr size_t kTextOffset = sizeof(uint32_t);

bool AllBelow256(std::basic_string_view<WCHAR> text) {
  return std::all_of(text.begin(), text.end(), [](WCHAR c) { return c < 0x100; });
}

}  // namespace

NameText::NameText(const TagName& name) noexcept {
  const unsigned char length = name.header_[0] & TagName::kLengthMask;
  if (length == TagName::kOnHeap) {
    const unsigned char* block = nullptr;
    std::memcpy(&block, name.units_, sizeof block);
    uint32_t heapLength = 0;
    std::memcpy(&heapLength, block, sizeof heapLength);
    // The text starts 4 bytes into a block the allocator aligned for any
    // type, so it is aligned for WCHAR.
    view_ = {reinterpret_cast<const WCHAR*>(block + kTextOffset), heapLength};
  } else if ((name.header_[0] & TagName::kNarrowBit) != 0) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.units_);
    // A WCHAR view cannot point at single bytes, so they are widened into this object's own array.
    for (unsigned char i = 0; i < length; ++i) widened_[i] = bytes[i];
    view_ = {widened_, length};
  } else {
    view_ = {name.units_, length};
  }
}

TagName::~TagName() {
  freeBlock();
}

// Leaves the header as it was, so a caller that keeps the name must write a new header next; a
// second call would free the block twice.
void TagName::freeBlock() noexcept {
  if ((header_[0] & kLengthMask) != kOnHeap) return;
  unsigned char* block = nullptr;
  std::memcpy(&block, units_, sizeof block);
  std::free(block);
}

void TagName::assign(std::basic_string_view<WCHAR> text, bool joined, char separator) {
  static_assert(kInlineNarrowUnits <= sizeof units_ && kInlineNarrowUnits < kOnHeap, "the inline text fits");
  const bool narrow = text.size() > kInlineUnits && text.size() <= kInlineNarrowUnits && AllBelow256(text);
  // The new block is filled before the old one is freed, so both throws below leave the name
  // unchanged.
  unsigned char* block = nullptr;
  if (text.size() > kInlineUnits && !narrow) {
    if (text.size() > UINT32_MAX - 1) throw std::bad_alloc();
    const uint32_t length = static_cast<uint32_t>(text.size());
    block = static_cast<unsigned char*>(std::malloc(kTextOffset + text.size() * sizeof(WCHAR)));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + kTextOffset, text.data(), text.size() * sizeof(WCHAR));
  }
  freeBlock();
  unsigned char flags = joined ? kJoinedBit : 0;
  if (block != nullptr) {
    header_[0] = static_cast<unsigned char>(kOnHeap | flags);
    std::memcpy(units_, &block, sizeof block);
  } else if (narrow) {
    // "Temperature" has 11 units, giving 0x4B, or 0xCB when joined.
    header_[0] = static_cast<unsigned char>(text.size() | flags | kNarrowBit);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(units_);
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<unsigned char>(text[i]);
  } else {
    header_[0] = static_cast<unsigned char>(text.size() | flags);
    if (!text.empty()) std::memcpy(units_, text.data(), text.size() * sizeof(WCHAR));
  }
  header_[1] = static_cast<unsigned char>(separator);
}

// Takes the units as a pointer without testing the form, so call it only when the length field is
// kOnHeap.
size_t TagName::heapSize() const noexcept {
  const unsigned char* block = nullptr;
  std::memcpy(&block, units_, sizeof block);
  uint32_t heapLength = 0;
  std::memcpy(&heapLength, block, sizeof heapLength);
  return heapLength;
}

NameText TagName::text() const noexcept {
  return NameText(*this);
}

}  // namespace orv
