// Task memory: everything the library hands to a client (arrays, strings,
// VARIANT contents) comes from the COM task allocator taken at InitOrvane,
// zero-filled, and becomes the client's to free.
#pragma once

#include <cstddef>

#include "orvane/platform.h"

namespace orv {

// A zero-filled block of `bytes` bytes from the task allocator; null before
// InitOrvane (no allocator) or when the allocation fails.
void* AllocTaskMemory(size_t bytes);

// Returns a block from AllocTaskMemory (or from the task allocator) to it.
void FreeTaskMemory(void* block);

// A copy of the zero-terminated `text` (null copies as the empty string),
// from the task allocator when `inTaskMemory`, else from the ordinary heap.
// Null when the allocation fails.
WCHAR* DuplicateWideString(const WCHAR* text, bool inTaskMemory);

// Frees a copy made by DuplicateWideString with the same `inTaskMemory`.
void FreeWideString(WCHAR* text, bool inTaskMemory);

}  // namespace orv
