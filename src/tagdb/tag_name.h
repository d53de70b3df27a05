// The name a node of the address space keeps: its own text, and whether that
// text follows its parent's item ID after a separator. A tag created under a
// branch keeps only what follows the branch ("Sig00013" of
// "Site01.Area042.Unit007.Group3.Sig00013"), and its item ID is built from
// the path when asked (CProcessTag::itemId). Eighteen bytes in the record:
// a text of up to sixteen code units that are all below U+0100 is kept
// inline one byte per unit, another text of up to eight units inline as it
// is, a longer one in one heap block of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "orvane/platform.h"

namespace orv {

// A name's text as a view: of the name's own units, or of a widened copy
// kept here. Valid while this object and the name are; not copied, so that
// the view never outlives the copy.
class TagName;

class NameText {
 public:
  NameText(const NameText&) = delete;
  NameText& operator=(const NameText&) = delete;

  std::basic_string_view<WCHAR> view() const noexcept { return view_; }
  operator std::basic_string_view<WCHAR>() const noexcept {
    return view_;
  }  // NOLINT(google-explicit-constructor)

 private:
  friend class TagName;
  explicit NameText(const TagName& name) noexcept;
  WCHAR widened_[16];
  std::basic_string_view<WCHAR> view_;
};

class TagName {
 public:
  // The longest texts kept inside the record: in UTF-16, and one byte per
  // unit when every unit is below U+0100.
  static constexpr size_t kInlineUnits = 8;
  static constexpr size_t kInlineNarrowUnits = 16;

  TagName() noexcept = default;
  ~TagName();
  TagName(const TagName&) = delete;
  TagName& operator=(const TagName&) = delete;

  // Replaces the name by `text` standing alone (a top-level node, or a tag
  // whose item ID is not its parent's followed by a separator). Throws
  // std::bad_alloc, with the name unchanged, when memory runs out.
  void assign(std::basic_string_view<WCHAR> text) { assign(text, false, 0); }
  TagName& operator=(std::basic_string_view<WCHAR> text) {
    assign(text);
    return *this;
  }
  // Replaces the name by `text` following the parent's item ID and the
  // character `separator` (the qualifier the node was created with).
  void assignJoined(std::basic_string_view<WCHAR> text, char separator) { assign(text, true, separator); }

  // The node's own text.
  NameText text() const noexcept;
  // Appends the text to `out` (inline: listings append every name they give).
  void appendTo(std::basic_string<WCHAR>& out) const {
    const unsigned char length = header_[0] & kLengthMask;
    if (length == kOnHeap) {
      out.append(text().view());
    } else if ((header_[0] & kNarrowBit) != 0) {
      const size_t at = out.size();
      out.resize(at + length);
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(units_);
      for (size_t i = 0; i < length; ++i) out[at + i] = bytes[i];
    } else {
      out.append(units_, length);
    }
  }
  size_t size() const noexcept {
    const unsigned char length = header_[0] & kLengthMask;
    return length != kOnHeap ? length : heapSize();
  }
  bool empty() const noexcept { return size() == 0; }
  // True when the item ID is the parent's, separator(), then text().
  bool joined() const noexcept { return (header_[0] & kJoinedBit) != 0; }
  WCHAR separator() const noexcept { return static_cast<WCHAR>(header_[1]); }

 private:
  void assign(std::basic_string_view<WCHAR> text, bool joined, char separator);
  void freeBlock() noexcept;
  size_t heapSize() const noexcept;
  friend class NameText;

  // header_[0]: the length of an inline text, or kOnHeap, kNarrowBit for
  // one byte per unit, and kJoinedBit; header_[1]: the separator, as an
  // unsigned byte. The units follow: the inline text, or a pointer to the
  // heap block (the length, 32 bits, then the text), copied in and out with
  // memcpy since it is not aligned.
  static constexpr unsigned char kLengthMask = 0x1F;
  static constexpr unsigned char kOnHeap = 0x1F;
  static constexpr unsigned char kNarrowBit = 0x40;
  static constexpr unsigned char kJoinedBit = 0x80;
  unsigned char header_[2] = {0, 0};
  WCHAR units_[kInlineUnits] = {};
};

}  // namespace orv
