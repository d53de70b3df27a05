#include "tagdb/tag_name.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orv {

TagName::~TagName() {
  std::free(block_);
}

void TagName::assign(std::basic_string_view<WCHAR> text) {
  unsigned char* fresh = nullptr;
  if (!text.empty()) {
    if (text.size() > UINT32_MAX - 1) throw std::bad_alloc();
    const uint32_t length = static_cast<uint32_t>(text.size());
    fresh = static_cast<unsigned char*>(std::malloc(kTextOffset + (text.size() + 1) * sizeof(WCHAR)));
    if (fresh == nullptr) throw std::bad_alloc();
    std::memcpy(fresh, &length, sizeof length);
    const WCHAR terminator = 0;
    std::memcpy(fresh + kTextOffset, text.data(), text.size() * sizeof(WCHAR));
    std::memcpy(fresh + kTextOffset + text.size() * sizeof(WCHAR), &terminator, sizeof terminator);
  }
  std::free(block_);
  block_ = fresh;
}

const WCHAR* TagName::c_str() const noexcept {
  static const WCHAR kEmpty[1] = {0};
  // The text starts 4 bytes into a block the allocator aligned for any
  // type, so it is aligned for WCHAR.
  return block_ != nullptr ? reinterpret_cast<const WCHAR*>(block_ + kTextOffset) : kEmpty;
}

}  // namespace orv
