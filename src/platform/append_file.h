// Opening a text file for appending by a UTF-16 path, as both systems spell
// it: _wfopen on Windows, the path in UTF-8 on Linux.
#pragma once

#include <cstdio>

#include "orvane/platform.h"

namespace orv {

// The file opened for appending (created if missing), or null.
std::FILE* OpenForAppend(const WCHAR* path) noexcept;

}  // namespace orv
