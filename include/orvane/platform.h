// The COM and Windows names every part of Orvane, its hosts and its in-process
// clients compile against. On Windows they are the SDK's own; on Linux they are
// Orvane's platform layer, with the binary layout of 64-bit Windows. Both
// compile as C (C99 and later) and as C++; on Linux the COM interface classes
// are C++ only, and C sees the interfaces as incomplete types.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>
#ifdef __cplusplus
#define ORV_PLATFORM_API extern "C"
#else
#define ORV_PLATFORM_API extern
#endif
#else
#include "orvane/linux/wintypes.h"
#include "orvane/linux/com.h"
#include "orvane/linux/oleauto.h"
#include "orvane/linux/winbase.h"
#include "orvane/linux/winuser.h"
#include "orvane/linux/winreg.h"
#endif
