/*
 * Opens a file for appending; a null path yields null.
 */
#include "platform/append_file.h"

namespace orv {

std::FILE* OpenForAppend(const WCHAR* path) noexcept {
  return path != nullptr ? _wfopen(path, OLESTR("a")) : nullptr;
}

}  // namespace orv
