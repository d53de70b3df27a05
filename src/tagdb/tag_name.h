// The name a node of the address space keeps: its UTF-16 text and length in
// one heap block, eight bytes in the record, where a string object takes 32.
// It reads as a WStringView wherever one is expected, converts to a WString,
// and compares with any text exactly (letter case significant).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "orvane/platform.h"

namespace orv {

class TagName {
 public:
  TagName() noexcept = default;
  ~TagName();
  TagName(const TagName&) = delete;
  TagName& operator=(const TagName&) = delete;

  // Replaces the text. Throws std::bad_alloc, with the name unchanged, when
  // memory runs out.
  void assign(std::basic_string_view<WCHAR> text);
  TagName& operator=(std::basic_string_view<WCHAR> text) {
    assign(text);
    return *this;
  }

  size_t size() const noexcept {
    uint32_t length = 0;
    if (block_ != nullptr) std::memcpy(&length, block_, sizeof length);
    return length;
  }
  bool empty() const noexcept { return size() == 0; }
  // The text, zero-terminated.
  const WCHAR* c_str() const noexcept;
  std::basic_string_view<WCHAR> view() const noexcept { return {c_str(), size()}; }
  operator std::basic_string_view<WCHAR>() const noexcept {
    return view();
  }  // NOLINT(google-explicit-constructor)
  operator std::basic_string<WCHAR>() const { return std::basic_string<WCHAR>(view()); }  // NOLINT

 private:
  // The block: the length (32 bits), then length + 1 code units, the last
  // one zero.
  static constexpr size_t kTextOffset = sizeof(uint32_t);
  unsigned char* block_ = nullptr;  // null: the empty name
};

inline bool operator==(const TagName& name, std::basic_string_view<WCHAR> text) noexcept {
  return name.view() == text;
}
inline bool operator==(std::basic_string_view<WCHAR> text, const TagName& name) noexcept {
  return name.view() == text;
}
inline bool operator==(const TagName& a, const TagName& b) noexcept {
  return a.view() == b.view();
}
inline bool operator!=(const TagName& name, std::basic_string_view<WCHAR> text) noexcept {
  return !(name == text);
}

}  // namespace orv
