// ORVANE_API marks the functions a host calls: plain C names, exported from
// orvane.dll / liborvane.so and imported by hosts on Windows. The host headers
// compile as C (C99 and later) and as C++ with the same declarations: only
// C++ needs the extern "C" that keeps the names plain.
//
// Compilers the host headers are checked with, each building and running a
// host against the library: on Windows mingw-w64's gcc (64-bit; hosts link
// liborvane.dll.a) and clang in MSVC mode (x86_64-pc-windows-msvc, with
// mingw-w64's Windows headers; hosts link orvane.lib with lld-link), which
// stands in for Visual C++, itself not checked; on Linux gcc and clang.
#pragma once

#ifdef __cplusplus
#define ORVANE_EXTERN_C extern "C"
#else
#define ORVANE_EXTERN_C extern
#endif

#ifdef _WIN32
#ifdef ORVANE_BUILDING_LIBRARY
#define ORVANE_API ORVANE_EXTERN_C __declspec(dllexport)
#else
#define ORVANE_API ORVANE_EXTERN_C __declspec(dllimport)
#endif
#else
#define ORVANE_API ORVANE_EXTERN_C __attribute__((visibility("default")))
#endif

// Helpers defined in the headers: one inline definition in C++, a private
// copy per translation unit in C, so that no C host needs a definition with
// external linkage.
#ifdef __cplusplus
#define ORVANE_INLINE inline
#else
#define ORVANE_INLINE static inline
#endif
