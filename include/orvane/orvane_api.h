// ORVANE_API marks the functions a host calls: plain C names, exported from
// orvane.dll / liborvane.so and imported by hosts on Windows.
#pragma once

#ifdef _WIN32
#ifdef ORVANE_BUILDING_LIBRARY
#define ORVANE_API extern "C" __declspec(dllexport)
#else
#define ORVANE_API extern "C" __declspec(dllimport)
#endif
#else
#define ORVANE_API extern "C" __attribute__((visibility("default")))
#endif
